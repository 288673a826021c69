// Hash grouping of a select: groups in flat arrays keyed through a KeyTable, aggregates
// (sums of numeric fields read straight from the record bytes), the part of each group's last
// record that its non-aggregated columns read, HAVING, and groups handed out in key order.
#include <algorithm>
#include <cstring>

#include "sql/diag.h"
#include "sql/select_run.h"

namespace sql {

namespace {

// memcpy, without a call for the usual field widths.
inline void copySmall(char* to, const char* from, int n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    memcpy(&a, from, 8);
    memcpy(&b, from + n - 8, 8);
    memcpy(to, &a, 8);
    memcpy(to + n - 8, &b, 8);
  } else {
    memcpy(to, from, n);
  }
}

bool readsColumns(const BExpr& e) {
  if (e.op == Op::Column) return true;
  for (const auto& a : e.args)
    if (readsColumns(*a)) return true;
  return false;
}

}  // namespace

namespace {

bool readsOutput(const BExpr& e) {
  if (e.op == Op::OutRef) return true;
  for (const auto& a : e.args)
    if (readsOutput(*a)) return true;
  return false;
}

// The type of what a safe operand gives, as the comparison of values groups types: 'N'
// numbers, 'C' text, 'D' dates and times, 'L' logicals; 0 for anything else.
char compareClass(char t) {
  if (strchr("NFYIB", t)) return 'N';
  if (t == 'C' || t == 'L') return t;
  if (t == 'D' || t == 'T') return 'D';
  return 0;
}

// A field kept in the record (not a memo), an aggregate's value or a non-NULL constant, of
// a type compareClass() knows: the class of its value, else 0.
char operandClass(const BExpr& e) {
  if (e.op == Op::Column) return e.field && e.field->type != 'M' ? compareClass(e.field->type) : 0;
  if (e.op == Op::AggRef) return compareClass(e.type.type);
  if (e.op != Op::Const) return 0;
  switch (e.k.kind) {
    case Kind::Num:
    case Kind::Dbl:
      return 'N';
    case Kind::Str:
      return 'C';
    case Kind::Date:
    case Kind::DateTime:
      return 'D';
    case Kind::Bool:
      return 'L';
    default:
      return 0;
  }
}

// A condition that evaluates without error whatever the values: ANDs, ORs and NOTs of
// comparisons between safe operands of one class. Such a condition may be tested in any order.
bool settlesSafely(const BExpr& e) {
  switch (e.op) {
    case Op::And:
    case Op::Or:
      return settlesSafely(*e.args[0]) && settlesSafely(*e.args[1]);
    case Op::Not:
      return settlesSafely(*e.args[0]);
    case Op::Cmp: {
      char a = operandClass(*e.args[0]);
      return a != 0 && a == operandClass(*e.args[1]);
    }
    default:
      return false;
  }
}

// A field kept in the record (not a memo), an aggregate's value or a constant: evaluating
// it cannot end in an error.
bool cannotFail(const BExpr& e) {
  if (e.op == Op::Column)
    return e.field && strchr("CNFDLIBYT", e.field->type) != nullptr && e.field->type != 0;
  return e.op == Op::AggRef || e.op == Op::Const;
}

}  // namespace

void SelectRun::prepareGroups() {
  for (const auto& c : s_.cols)
    if (readsColumns(*c.expr)) needLastRow_ = true;
  if (s_.having && readsColumns(*s_.having)) needLastRow_ = true;
  if (needLastRow_) planLastRows();
  rawKeys_.assign(s_.groupKeys.size(), RawText{});
  for (size_t i = 0; i < s_.groupKeys.size(); i++) {
    const BExpr* k = s_.groupKeys[i];
    if (k->op == Op::Column && k->field && k->field->type == 'C' && k->field->nullBit < 0)
      rawKeys_[i] = RawText{k->table, k->field->offset, k->field->width};
  }
  allRawKeys_ = s_.sources.size() == 1 && !rawKeys_.empty();
  size_t keyBytes = 0;
  for (const RawText& r : rawKeys_) {
    if (r.table != 0) allRawKeys_ = false;
    keyBytes += r.width + kTextKeyExtra;
  }
  rawKeyBuf_.assign(keyBytes, 0);
  rawSums_.resize(s_.aggs.size());
  for (size_t i = 0; i < s_.aggs.size(); i++) {
    const AggSpec& a = s_.aggs[i];
    const BExpr* e = a.arg.get();
    if ((a.func == kAggSum || a.func == kAggAvg) && !a.distinct && e && e->op == Op::Column &&
        (e->field->type == 'N' || e->field->type == 'F') && e->field->nullBit < 0)
      rawSums_[i] = RawNumber{e->table, e->field->offset, e->field->width, e->field->decimals};
  }
}

void SelectRun::group() {
  if (s_.groupKeys.empty()) {
    if (groupCount_ == 0) newGroup();
    accumulate(0);
    return;
  }
  size_t nk = s_.groupKeys.size();
  std::string_view key;
  if (groupHashKnown_) {
    key = groupKey_;
  } else if (allRawKeys_ && ctx_.rec[0]) {
    key = rawGroupKey(ctx_.rec[0]);
  } else {
    key_.clear();
    for (size_t i = 0; i < nk; i++) {
      const RawText& r = rawKeys_[i];
      if (r.table >= 0 && ctx_.rec[r.table])
        appendTextKey(ctx_.rec[r.table] + r.offset, r.width, &key_);
      else
        appendKey(eval(*s_.groupKeys[i], ctx_), &key_);
    }
    key = key_;
  }
  bool added = false;
  uint64_t h = groupHashKnown_ ? groupHash_ : KeyTable::hashOf(key);
  groupHashKnown_ = false;
  uint32_t gi = groupIndex_.findOrAdd(key, h, &added);
  if (added) {
    newGroup();
    // Key strings live in the run's arena: the arrays move as they grow.
    for (size_t i = 0; i < nk; i++) {
      const RawText& r = rawKeys_[i];
      Value v = r.table >= 0 && ctx_.rec[r.table] ? strValue(ctx_.rec[r.table] + r.offset, r.width)
                                                  : eval(*s_.groupKeys[i], ctx_);
      if (v.kind == Kind::Str) v.s = keyArena_.copy(v.s, v.len);
      keys_.push_back(v);
    }
  }
  accumulate(gi);
}

// The group key of a record of the only source when every key is a plain character field
// of it (allRawKeys_): what appendTextKey gives for each, one after another.
std::string_view SelectRun::rawGroupKey(const char* rec) {
  size_t n = 0;
  for (const RawText& r : rawKeys_) n += textKey(rec + r.offset, r.width, rawKeyBuf_.data() + n);
  return std::string_view(rawKeyBuf_.data(), n);
}

static void collectFields(const BExpr& e, std::vector<std::vector<const FieldInfo*>>* out) {
  if (e.op == Op::Column) (*out)[e.table].push_back(e.field);
  for (const auto& a : e.args) collectFields(*a, out);
}

void SelectRun::planLastRows() {
  size_t n = s_.sources.size();
  std::vector<std::vector<const FieldInfo*>> used(n);
  for (const auto& c : s_.cols) collectFields(*c.expr, &used);
  if (s_.having) collectFields(*s_.having, &used);
  keepRanges_.assign(n, {});
  rebuilt_.assign(n, {});
  rowBytes_ = 0;
  for (size_t t = 0; t < n; t++) {
    const TableFile& f = *s_.sources[t].file;
    std::vector<std::pair<int, int>> r;
    for (const FieldInfo* fi : used[t]) {
      r.push_back({fi->offset, fi->width});
      if (fi->nullBit >= 0)
        for (const FieldInfo& nf : f.fields())
          if (nf.type == '0') r.push_back({nf.offset, nf.width});
    }
    std::sort(r.begin(), r.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& x : r) {
      if (!merged.empty() && x.first <= merged.back().first + merged.back().second)
        merged.back().second =
            std::max(merged.back().second, x.first + x.second - merged.back().first);
      else
        merged.push_back(x);
    }
    rowBytes_ += 1;
    for (const auto& x : merged) rowBytes_ += x.second;
    keepRanges_[t] = merged;
    std::vector<char> blank;
    f.blankRecord(&blank);
    rebuilt_[t] = blank;
  }
}

uint32_t SelectRun::newGroup() {
  states_.resize(states_.size() + s_.aggs.size());
  if (needLastRow_) lastRows_.resize(lastRows_.size() + rowBytes_, 0);
  return groupCount_++;
}

void SelectRun::accumulate(uint32_t g) {
  size_t na = s_.aggs.size();
  for (size_t i = 0; i < na; i++) {
    const AggSpec& a = s_.aggs[i];
    AggState& st = states_[g * na + i];
    if (!a.arg) {
      st.count++;
      continue;
    }
    const RawNumber& rn = rawSums_[i];
    if (rn.table >= 0 && ctx_.rec[rn.table] && !st.dbl) {
      int64_t x;
      if (fieldDigits(ctx_.rec[rn.table] + rn.offset, rn.width, rn.decimals, &x)) {
        if (st.count == 0) st.scale = rn.decimals;
        if (st.scale == rn.decimals) {
          st.sum += x;
          st.count++;
          st.has = true;
          continue;
        }
      }
    }
    Value v = eval(*a.arg, ctx_);
    if (v.isNull()) continue;
    if (a.distinct) {
      AggExtra& x = extraOf(st);
      if (!x.seen) x.seen = std::make_unique<std::unordered_set<std::string>>();
      std::string k;
      appendKey(v, &k);
      if (!x.seen->insert(k).second) continue;
    }
    st.count++;
    switch (a.func) {
      case kAggCount:
        break;
      case kAggSum:
      case kAggAvg:
        if (v.kind == Kind::Num && !st.dbl) {
          if (v.scale > st.scale) {
            st.sum *= kPow10[v.scale - st.scale];
            st.scale = v.scale;
          }
          st.sum += (__int128)v.i * kPow10[st.scale - v.scale];
        } else if (v.kind == Kind::Num || v.kind == Kind::Dbl) {
          if (!st.dbl) {
            st.dsum = (double)st.sum / (double)kPow10[st.scale];
            st.dbl = true;
          }
          st.dsum += toDouble(v);
        } else {
          throwMismatch();
        }
        break;
      default: {
        bool mm = false;
        AggExtra& x = extraOf(st);
        if (x.best.kind == Kind::Str) x.best.s = x.bestBytes.data();  // the array may have moved
        if (!st.has || (a.func == kAggMax ? compareValues(v, x.best, &mm) > 0
                                          : compareValues(v, x.best, &mm) < 0)) {
          x.best = v;
          if (v.kind == Kind::Str) {
            x.bestBytes.assign(v.s, v.len);
            x.best.s = x.bestBytes.data();
          }
        }
        if (mm) throwMismatch();
        break;
      }
    }
    st.has = true;
  }
  if (needLastRow_) {
    char* row = lastRows_.data() + g * rowBytes_;
    for (size_t t = 0; t < ctx_.rec.size(); t++) {
      const char* rec = ctx_.rec[t];
      *row++ = rec ? 1 : 0;
      for (const auto& r : keepRanges_[t]) {
        if (rec) copySmall(row, rec + r.first, r.second);
        row += r.second;
      }
    }
  }
}

// Puts group gi's aggregate values into aggVals and its kept fields into the rebuilt records
// that ctx_ then reads.
void SelectRun::loadGroup(uint32_t gi, Value* aggVals) {
  size_t na = s_.aggs.size();
  for (size_t i = 0; i < na; i++) {
    const AggState& st = states_[gi * na + i];
    const AggSpec& a = s_.aggs[i];
    Value v;
    if (a.func == kAggCount)
      v = numValue(st.count, 0);
    else if (st.count == 0)
      v = nullValue();
    else if (a.func == kAggSum) {
      if (st.dbl)
        v = dblValue(st.dsum);
      else if (st.sum <= INT64_MAX && st.sum >= INT64_MIN)
        v = numValue((int64_t)st.sum, st.scale);
      else
        v = dblValue((double)st.sum / (double)kPow10[st.scale]);
    } else if (a.func == kAggAvg) {
      double total = st.dbl ? st.dsum : (double)st.sum / (double)kPow10[st.scale];
      v = dblValue(total / (double)st.count);
    } else {
      const AggExtra& x = extras_[st.extra - 1];  // a MIN/MAX that saw a value has one
      v = x.best;
      if (v.kind == Kind::Str) v.s = x.bestBytes.data();
    }
    aggVals[i] = v;
  }
  const char* row = needLastRow_ ? lastRows_.data() + gi * rowBytes_ : nullptr;
  for (size_t t = 0; t < ctx_.rec.size(); t++) {
    ctx_.rec[t] = nullptr;
    if (!row) continue;
    bool present = *row++ != 0;
    for (const auto& r : keepRanges_[t]) {
      memcpy(rebuilt_[t].data() + r.first, row, r.second);
      row += r.second;
    }
    if (present) ctx_.rec[t] = rebuilt_[t].data();
  }
  ctx_.aggValues = aggVals;
}

void SelectRun::prefetchGroupAt(uint32_t gi) const {
  size_t na = s_.aggs.size();
  if (na) __builtin_prefetch(&states_[gi * na]);
  if (needLastRow_) __builtin_prefetch(lastRows_.data() + gi * rowBytes_);
}

void SelectRun::finishGroups() {
  if (s_.groupKeys.empty() && groupCount_ == 0) newGroup();
  std::vector<Value> aggVals(s_.aggs.size());
  rowVals_.resize(s_.cols.size());
  // HAVING goes first when it does not read the output columns and these cannot fail: the
  // columns of a group it drops are then never worked out. When HAVING cannot fail either,
  // it is tested on every group in the order they were made (memory read in order) and only
  // the groups it keeps are sorted.
  bool havingFirst = s_.having && !readsOutput(*s_.having);
  for (const auto& c : s_.cols)
    if (!cannotFail(*c.expr)) havingFirst = false;
  std::vector<uint32_t> ids(groupCount_);
  for (uint32_t g = 0; g < groupCount_; g++) ids[g] = g;
  bool tested = havingFirst && settlesSafely(*s_.having);
  if (tested) {
    size_t kept = 0;
    ctx_.outRow = rowVals_.data();
    for (uint32_t g = 0; g < groupCount_; g++) {
      loadGroup(g, aggVals.data());
      if (evalTrue(*s_.having, ctx_)) ids[kept++] = g;
      scratch_.reset();
    }
    ids.resize(kept);
  }
  std::vector<uint32_t> order = groupOrder(std::move(ids));
  const size_t kAhead = 8;
  for (size_t oi = 0; oi < order.size(); oi++) {
    if (oi + kAhead < order.size()) prefetchGroupAt(order[oi + kAhead]);
    loadGroup(order[oi], aggVals.data());
    ctx_.outRow = rowVals_.data();
    if (havingFirst && !tested && !evalTrue(*s_.having, ctx_)) {
      scratch_.reset();
      continue;
    }
    for (size_t i = 0; i < s_.cols.size(); i++) {
      ctx_.outRow = rowVals_.data();
      rowVals_[i] = eval(*s_.cols[i].expr, ctx_);
    }
    ctx_.outRow = rowVals_.data();
    if (havingFirst || !s_.having || evalTrue(*s_.having, ctx_)) appendRow(rowVals_.data());
    scratch_.reset();
  }
  ctx_.aggValues = nullptr;
  ctx_.outRow = nullptr;
}

// The groups in key order. Keys are distinct, so no tie needs keeping, yet the group number
// breaks any that text comparison (blank padding) leaves.
std::vector<uint32_t> SelectRun::groupOrder(std::vector<uint32_t> order) const {
  size_t nk = s_.groupKeys.size();
  bool oneText = nk == 1;
  for (size_t i = 0; i < order.size() && oneText; i++)
    if (keys_[order[i]].kind != Kind::Str) oneText = false;
  if (oneText) {
    // One text key: sorted on its first sixteen bytes (blank-padded, in byte order, which
    // is how the comparison of text orders them) and on the whole text where those are equal.
    struct Prefix {
      uint64_t hi, lo;
      uint32_t g;
    };
    std::vector<Prefix> byPrefix(order.size());
    for (size_t i = 0; i < order.size(); i++) {
      uint32_t g = order[i];
      unsigned char b[16];
      memset(b, ' ', 16);
      memcpy(b, keys_[g].s, std::min<size_t>(16, keys_[g].len));
      uint64_t hi = 0, lo = 0;
      for (int i = 0; i < 8; i++) hi = (hi << 8) | b[i];
      for (int i = 8; i < 16; i++) lo = (lo << 8) | b[i];
      byPrefix[i] = Prefix{hi, lo, g};
    }
    std::sort(byPrefix.begin(), byPrefix.end(), [&](const Prefix& x, const Prefix& y) {
      if (x.hi != y.hi) return x.hi < y.hi;
      if (x.lo != y.lo) return x.lo < y.lo;
      int c = compareText(keys_[x.g].str(), keys_[y.g].str());
      return c != 0 ? c < 0 : x.g < y.g;
    });
    for (size_t i = 0; i < order.size(); i++) order[i] = byPrefix[i].g;
    return order;
  }
  std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    const Value* a = &keys_[(size_t)x * nk];
    const Value* b = &keys_[(size_t)y * nk];
    for (size_t i = 0; i < nk; i++) {
      const Value &u = a[i], &v = b[i];
      if (u.isNull() || v.isNull()) {
        if (u.isNull() != v.isNull()) return u.isNull();
        continue;
      }
      int c;
      if (u.kind == Kind::Str && v.kind == Kind::Str) {
        c = compareText(u.str(), v.str());
      } else {
        bool mm = false;
        c = compareValues(u, v, &mm);
      }
      if (c != 0) return c < 0;
    }
    return x < y;
  });
  return order;
}

// Adds the groups of another run over a later part of the same table (no DISTINCT
// aggregates): states are combined, and the later run's last records win.
void SelectRun::mergeGroupsFrom(const SelectRun& other) {
  size_t nk = s_.groupKeys.size(), na = s_.aggs.size();
  auto mergeOne = [&](uint32_t gi, uint32_t oi) {
    for (size_t i = 0; i < na; i++)
      mergeState(states_[gi * na + i], other.states_[oi * na + i], other, s_.aggs[i]);
    if (needLastRow_)
      memcpy(lastRows_.data() + gi * rowBytes_, other.lastRows_.data() + oi * rowBytes_, rowBytes_);
  };
  if (nk == 0) {
    if (other.groupCount_ == 0) return;
    if (groupCount_ == 0) newGroup();
    mergeOne(0, 0);
    return;
  }
  // The other run's keys in its numbering, then all of them into this table at once.
  std::vector<std::string_view> theirs(other.groupCount_);
  other.groupIndex_.forEach([&](std::string_view key, uint32_t oi) { theirs[oi] = key; });
  std::vector<uint32_t> mine(theirs.size());
  groupIndex_.reserve(groupIndex_.count() + theirs.size());
  groupIndex_.addAll(theirs.size(), [&](size_t i) { return theirs[i]; }, mine.data());
  for (uint32_t oi = 0; oi < theirs.size(); oi++) {
    uint32_t gi = mine[oi];
    if (gi == groupCount_) {  // new here: numbers are handed out in this same order
      newGroup();
      for (size_t k = 0; k < nk; k++) {
        Value v = other.keys_[oi * nk + k];
        if (v.kind == Kind::Str) v.s = keyArena_.copy(v.s, v.len);
        keys_.push_back(v);
      }
    }
    mergeOne(gi, oi);
  }
}

AggExtra& SelectRun::extraOf(AggState& st) {
  if (st.extra == 0) {
    extras_.emplace_back();
    st.extra = (uint32_t)extras_.size();
  }
  return extras_[st.extra - 1];
}

void SelectRun::mergeState(AggState& st, const AggState& o, const SelectRun& other,
                           const AggSpec& a) {
  if (o.count == 0) return;
  if (a.func == kAggSum || a.func == kAggAvg) {
    if (st.dbl || o.dbl) {
      double mine = st.dbl ? st.dsum : (double)st.sum / (double)kPow10[st.scale];
      double theirs = o.dbl ? o.dsum : (double)o.sum / (double)kPow10[o.scale];
      st.dsum = mine + theirs;
      st.dbl = true;
    } else {
      int scale = std::max(st.scale, o.scale);
      st.sum = st.sum * kPow10[scale - st.scale] + o.sum * kPow10[scale - o.scale];
      st.scale = scale;
    }
  } else if (a.func == kAggMax || a.func == kAggMin) {
    const AggExtra& ox = other.extras_[o.extra - 1];
    Value theirs = ox.best;
    if (theirs.kind == Kind::Str) theirs.s = ox.bestBytes.data();
    AggExtra& x = extraOf(st);
    if (x.best.kind == Kind::Str) x.best.s = x.bestBytes.data();
    bool mm = false;
    int c = st.has ? compareValues(theirs, x.best, &mm) : 0;
    if (!st.has || (a.func == kAggMax ? c > 0 : c < 0)) {
      x.best = theirs;
      if (theirs.kind == Kind::Str) {
        x.bestBytes.assign(theirs.s, theirs.len);
        x.best.s = x.bestBytes.data();
      }
    }
  }
  st.count += o.count;
  st.has = true;
}

}  // namespace sql
