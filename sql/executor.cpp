// The select executor: a nested-loop join over the FROM sources (the first streams in large
// blocks, the others are held in memory with a hash index on an equality with earlier
// tables), WHERE conjuncts evaluated at the first level where their tables are bound, hash
// grouping with the last record of each group kept for non-aggregated columns, HAVING,
// DISTINCT, a stable ORDER BY, TOP and UNION.
#include "sql/executor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "sql/diag.h"
#include "sql/functions.h"
#include "sql/raw_filter.h"
#include "sql/select_run.h"
#include "sql/table_index.h"

namespace sql {

namespace {

const int kAllSources = 1 << 20;

int maxSource(const BExpr& e, bool* pure) {
  int m = -1;
  if (e.op == Op::Column) m = e.table;
  if (e.op == Op::Outer || e.op == Op::AggRef || e.op == Op::OutRef || e.sub) *pure = false;
  // A correlated subquery may read any source of this select: it waits for all of them.
  if (e.sub && e.sub->correlated) m = kAllSources;
  for (const auto& a : e.args) m = std::max(m, maxSource(*a, pure));
  return m;
}
int minSource(const BExpr& e) {
  int m = 1 << 30;
  if (e.op == Op::Column) m = e.table;
  for (const auto& a : e.args) m = std::min(m, minSource(*a));
  return m;
}

void collectAnd(const BExpr* e, std::vector<const BExpr*>* out) {
  if (e->op == Op::And) {
    collectAnd(e->args[0].get(), out);
    collectAnd(e->args[1].get(), out);
  } else {
    out->push_back(e);
  }
}

}  // namespace

void SelectRun::prepare() {
  size_t n = s_.sources.size();
  conjAt_.assign(std::max<size_t>(n, 1), {});
  for (const auto& c : s_.conjuncts) {
    bool pure = true;
    int m = maxSource(*c, &pure);
    conjAt_[std::clamp(m, 0, (int)conjAt_.size() - 1)].push_back(c.get());
  }
  filtersAt_.resize(conjAt_.size());
  for (size_t k = 0; k < conjAt_.size(); k++)
    for (const BExpr* c : conjAt_[k]) filtersAt_[k].push_back(RawFilter::compile(*c));
  data_.resize(n);
  counts_.assign(n, 0);
  hash_.resize(n);
  matched_.resize(n);
  for (size_t k = 1; k < n; k++) {
    loadSource(k);
    JoinKind jk = s_.sources[k].join;
    if (jk == JoinKind::Right || jk == JoinKind::Full) matched_[k].assign(counts_[k], 0);
    // An equality between this source and earlier ones becomes a hash index.
    std::vector<const BExpr*> cands;
    if (s_.sources[k].on) collectAnd(s_.sources[k].on.get(), &cands);
    if (jk == JoinKind::Comma || jk == JoinKind::Inner)
      for (const BExpr* c : conjAt_[k]) cands.push_back(c);
    for (const BExpr* c : cands) {
      if (c->op != Op::Cmp || c->cmp != CmpOp::Eq) continue;
      for (int side = 0; side < 2; side++) {
        const BExpr* b = c->args[side].get();
        const BExpr* p = c->args[1 - side].get();
        bool pureB = true, pureP = true;
        int mb = maxSource(*b, &pureB), mp = maxSource(*p, &pureP);
        if (!pureB || !pureP || mb != (int)k || minSource(*b) != (int)k || mp < 0 || mp >= (int)k)
          continue;
        char tb = b->type.type, tp = p->type.type;
        bool sameClass =
            ((tb == 'C') == (tp == 'C')) && ((tb == 'D') == (tp == 'D')) && tb != 'M' && tp != 'M';
        if (!sameClass) continue;
        hash_[k].build = b;
        hash_[k].probe = p;
        break;
      }
      if (hash_[k].build) break;
    }
    if (hash_[k].build) buildHash(k);
  }
  if (s_.aggregate) prepareGroups();
  planLookAhead();
}

// A scan of the first source may test its leading pure filters some records ahead of the
// rest of the work on them; the records that pass have their lookups prefetched meanwhile.
void SelectRun::planLookAhead() {
  if (s_.sources.empty()) return;
  const auto& fs = filtersAt_[0];
  while (pureLead_ < fs.size() && fs[pureLead_]->pure()) pureLead_++;
  for (size_t i = pureLead_; i < fs.size(); i++)
    if (fs[i]->looksUp(0)) lookAheadFilters_.push_back(fs[i].get());
  // Only when every record that passes the leading filters is grouped.
  groupAhead_ = s_.aggregate && allRawKeys_ && pureLead_ == fs.size();
}

// A WHERE conjunct `field = 'text'` on a character field of the first source, or
// `DTOS(field) = 'text'` on a date field, lets an equality index name the records to read.
// Indexes already built are asked first and the one with the fewest candidates wins; only
// when none serves is one built, for the first conjunct that it then serves. The conjuncts
// are still tested on every candidate, so an index only has to name a superset.
bool SelectRun::planIndex() {
  if (s_.sources.empty() || conjAt_.empty()) return false;
  struct Lookup {
    const FieldInfo* field;
    IndexOf what;
    std::string_view key;
  };
  std::vector<Lookup> lookups;
  static const int kDtos = functionId("DTOS");
  for (const BExpr* c : conjAt_[0]) {
    if (c->op != Op::Cmp || c->cmp != CmpOp::Eq) continue;
    for (int side = 0; side < 2; side++) {
      const BExpr* col = c->args[side].get();
      const BExpr& k = *c->args[1 - side];
      if (k.op != Op::Const || k.k.kind != Kind::Str) continue;
      IndexOf what = IndexOf::kText;
      if (col->op == Op::Func && col->func == kDtos && col->args.size() == 1) {
        col = col->args[0].get();
        what = IndexOf::kDateText;
      }
      if (col->op != Op::Column || col->table != 0 || !col->field) continue;
      lookups.push_back(Lookup{col->field, what, k.k.str()});
      break;
    }
  }
  TableFile& f = *s_.sources[0].file;
  std::vector<uint32_t> rows;
  for (int mayBuild = 0; mayBuild < 2 && !indexed_; mayBuild++)
    for (const Lookup& l : lookups) {
      if (!indexCandidates(f, *l.field, l.what, l.key, mayBuild, &rows)) continue;
      if (!indexed_ || rows.size() < candidates_.size()) candidates_.swap(rows);
      indexed_ = true;
      if (mayBuild) break;
    }
  return indexed_;
}

// Reads the live records of source k into memory. For a plain or inner join, the WHERE
// conditions on this source alone are applied here, so that later levels and the hash index
// see only the records that can take part.
void SelectRun::loadSource(size_t k) {
  TableFile& f = *s_.sources[k].file;
  std::vector<char> all;
  const char* records = f.recordsInPlace();
  size_t total = f.recordCount();
  if (!records) {
    f.readAll(&all);
    records = all.data();
    total = all.size() / f.recordLength();
  }
  uint32_t rl = f.recordLength();
  JoinKind jk = s_.sources[k].join;
  std::vector<const RawFilter*> own;
  if (jk == JoinKind::Comma || jk == JoinKind::Inner)
    for (size_t i = 0; i < conjAt_[k].size(); i++) {
      bool pure = true;
      if (maxSource(*conjAt_[k][i], &pure) == (int)k && pure && minSource(*conjAt_[k][i]) == (int)k)
        own.push_back(filtersAt_[k][i].get());
    }
  // The live rows are gathered at the front of `all`: in place when it holds the whole file,
  // appended when the records are read where they lie.
  bool inPlace = all.empty();
  size_t live = 0;
  for (size_t r = 0; r < total; r++) {
    const char* rec = records + r * rl;
    if (rec[0] == '*') continue;
    if (!own.empty()) {
      ctx_.rec[k] = rec;
      bool keep = true;
      for (const RawFilter* f : own)
        if (f->test(ctx_) != 1) {
          keep = false;
          break;
        }
      scratch_.reset();
      if (!keep) continue;
    }
    if (inPlace)
      all.insert(all.end(), rec, rec + rl);
    else if (live != r)
      memmove(all.data() + live * rl, rec, rl);
    live++;
  }
  ctx_.rec[k] = nullptr;
  f.checkInPlace();
  all.resize(live * rl);
  all.shrink_to_fit();
  data_[k] = std::move(all);
  counts_[k] = (uint32_t)live;
}

// Numbers each distinct build key, then lists every key's rows in one array.
void SelectRun::buildHash(size_t k) {
  HashIndex& h = hash_[k];
  uint32_t rl = s_.sources[k].file->recordLength();
  uint32_t live = counts_[k];
  std::vector<uint32_t> ids(live, KeyTable::kMissing);
  // The keys first, then all of them into the table at once, which overlaps its misses.
  KeyList keys;
  std::vector<uint32_t> keyed;  // the rows with a key, in order
  keys.ends.reserve(live);
  keyed.reserve(live);
  const BExpr& b = *h.build;
  bool raw = b.op == Op::Column && b.field && b.field->type == 'C' && b.field->nullBit < 0;
  if (raw) {
    // A plain character field: keyed straight from the record bytes, never NULL.
    const int off = b.field->offset, width = b.field->width;
    keys.bytes.resize((size_t)live * (width + kTextKeyExtra));
    size_t at = 0;
    for (uint32_t r = 0; r < live; r++) {
      at += textKey(data_[k].data() + (size_t)r * rl + off, width, &keys.bytes[at]);
      keys.ends.push_back(at);
      keyed.push_back(r);
    }
    keys.bytes.resize(at);
  }
  for (uint32_t r = 0; r < live && !raw; r++) {
    ctx_.rec[k] = data_[k].data() + (size_t)r * rl;
    Value v = eval(b, ctx_);
    if (!v.isNull()) {
      appendKey(v, &keys.bytes);
      keys.close();
      keyed.push_back(r);
    }
    scratch_.reset();
  }
  ctx_.rec[k] = nullptr;
  std::vector<uint32_t> found(keyed.size());
  h.keys.reserve(keyed.size());
  h.keys.addAll(keyed.size(), [&](size_t i) { return keys.at(i); }, found.data());
  for (size_t i = 0; i < keyed.size(); i++) ids[keyed[i]] = found[i];
  h.start.assign(h.keys.count() + 1, 0);
  for (uint32_t id : ids)
    if (id != KeyTable::kMissing) h.start[id + 1]++;
  for (size_t i = 0; i + 1 < h.start.size(); i++) h.start[i + 1] += h.start[i];
  h.rows.resize(h.start.back());
  std::vector<uint32_t> fill(h.start.begin(), h.start.end() - 1);
  for (uint32_t r = 0; r < live; r++)
    if (ids[r] != KeyTable::kMissing) h.rows[fill[ids[r]]++] = r;
}

bool SelectRun::passes(size_t k) {
  for (const auto& f : filtersAt_[k])
    if (f->test(ctx_) != 1) return false;
  return true;
}

void SelectRun::level(size_t k) {
  size_t n = s_.sources.size();
  if (k == n) {
    emit();
    return;
  }
  if (k == 0) {
    TableFile& f = *s_.sources[0].file;
    uint32_t rl = f.recordLength();
    uint32_t per =
        std::max<uint32_t>(1, (256u << 10) / rl);  // stays in the core's cache while scanned
    uint32_t end = std::min(scanEnd_, f.recordCount());
    if (const char* records = f.recordsInPlace()) {
      if (indexed_) {
        for (uint32_t r : candidates_)
          if (r >= scanBegin_ && r < end) levelRows(0, records + (size_t)r * rl, 1, rl);
      } else if (scanBegin_ < end) {
        levelRows(0, records + (size_t)scanBegin_ * rl, end - scanBegin_, rl);
      }
      f.checkInPlace();
      return;
    }
    if (indexed_) {
      std::vector<char> one(rl);
      for (uint32_t r : candidates_) {
        if (r < scanBegin_ || r >= end) continue;
        if (f.readRecords(r, 1, one.data()) == 1) levelRows(0, one.data(), 1, rl);
      }
      return;
    }
    std::vector<char> buf((size_t)per * rl);
    for (uint32_t first = scanBegin_; first < end;) {
      uint32_t got = f.readRecords(first, std::min(per, end - first), buf.data());
      if (got == 0) break;
      first += got;
      levelRows(0, buf.data(), got, rl);
    }
    return;
  }
  TableFile& f = *s_.sources[k].file;
  uint32_t rl = f.recordLength();
  const Source& src = s_.sources[k];
  bool matched = false;
  auto tryRow = [&](uint32_t r) {
    ctx_.rec[k] = data_[k].data() + (size_t)r * rl;
    if (src.on && !evalTrue(*src.on, ctx_)) return;
    matched = true;
    if (!matched_[k].empty()) matched_[k][r] = 1;
    if (passes(k)) level(k + 1);
  };
  if (hash_[k].build) {
    Value v = eval(*hash_[k].probe, ctx_);
    if (!v.isNull()) {
      probeKey_.clear();
      appendKey(v, &probeKey_);
      const HashIndex& h = hash_[k];
      uint32_t id = h.keys.find(probeKey_);
      if (id != KeyTable::kMissing)
        for (uint32_t i = h.start[id]; i < h.start[id + 1]; i++) tryRow(h.rows[i]);
    }
  } else {
    for (uint32_t r = 0; r < counts_[k]; r++) tryRow(r);
  }
  if (!matched && (src.join == JoinKind::Left || src.join == JoinKind::Full)) {
    ctx_.rec[k] = nullptr;
    if (passes(k)) level(k + 1);
  }
  ctx_.rec[k] = nullptr;
}

bool SelectRun::passes(size_t k, size_t from) {
  const auto& fs = filtersAt_[k];
  for (size_t i = from; i < fs.size(); i++)
    if (fs[i]->test(ctx_) != 1) return false;
  return true;
}

// The first source's records of a block, with the pure leading filters tested some passing
// records ahead of the rest of their work. Meanwhile the lookups of each such record are
// prepared in steps, so that their misses overlap: its IN-set slots and its group slot are
// prefetched when it is tested, its group entry a few records later, and its group's states
// and kept fields a few more records later, once its group's number can be read from memory
// already loaded.
void SelectRun::levelRowsAhead(const char* rows, size_t count, uint32_t rl) {
  const size_t kRing = 16, kEntryStep = 5, kStateStep = 10, kFinishStep = 15;
  const char* recs[kRing];
  uint64_t hashes[kRing] = {};  // read by finish() even when no group key is hashed
  const size_t kStaged = 4;  // IN-set filters whose entries are prefetched too
  // Zero until a set is made: records tested before it have no hash of their own.
  uint64_t setHashes[kRing][kStaged] = {};
  size_t keyCap = rawKeyBuf_.size();
  if (groupAhead_) aheadKeys_.resize(kRing * keyCap);
  std::string_view keys[kRing];
  auto finish = [&](size_t at) {
    ctx_.rec[0] = recs[at];
    groupHash_ = hashes[at];
    groupKey_ = keys[at];
    groupHashKnown_ = groupAhead_;
    if (passes(0, pureLead_)) level(1);
    groupHashKnown_ = false;
    scratch_.reset();
  };
  size_t seq = 0;  // records that passed the leading filters so far
  for (size_t r = 0; r < count; r++) {
    const char* rec = rows + r * rl;
    if (rec[0] == '*') continue;
    ctx_.rec[0] = rec;
    bool lead = true;
    for (size_t i = 0; i < pureLead_ && lead; i++) lead = filtersAt_[0][i]->test(ctx_) == 1;
    scratch_.reset();
    if (!lead) continue;
    size_t at = seq % kRing;
    recs[at] = rec;
    for (size_t j = 0; j < lookAheadFilters_.size(); j++) {
      const RawFilter* f = lookAheadFilters_[j];
      const KeyTable* set = j < kStaged ? f->largeSet(0) : nullptr;
      if (!set) {
        f->prefetch(rec, 0);
        continue;
      }
      setHashes[at][j] = f->setHash(rec);
      set->prefetch(setHashes[at][j]);
      if (seq >= kEntryStep) set->prefetchEntry(setHashes[(seq - kEntryStep) % kRing][j]);
    }
    if (groupAhead_) {
      std::string_view k = rawGroupKey(rec);
      char* slot = aheadKeys_.data() + at * keyCap;
      memcpy(slot, k.data(), k.size());
      keys[at] = std::string_view(slot, k.size());
      hashes[at] = KeyTable::hashOf(keys[at]);
      groupIndex_.prefetch(hashes[at]);
      if (seq >= kEntryStep) groupIndex_.prefetchEntry(hashes[(seq - kEntryStep) % kRing]);
      if (seq >= kStateStep) {
        size_t b = (seq - kStateStep) % kRing;
        prefetchGroup(keys[b], hashes[b]);
      }
    }
    if (seq >= kFinishStep) finish((seq - kFinishStep) % kRing);
    seq++;
  }
  for (size_t t = seq > kFinishStep ? seq - kFinishStep : 0; t < seq; t++) finish(t % kRing);
  ctx_.rec[0] = nullptr;
}

// The aggregate states and kept fields of the group of a key, if it has one already.
void SelectRun::prefetchGroup(std::string_view key, uint64_t hash) {
  uint32_t g = groupIndex_.find(key, hash);
  if (g == KeyTable::kMissing) return;
  size_t na = s_.aggs.size();
  if (na) __builtin_prefetch(&states_[(size_t)g * na]);
  if (needLastRow_) __builtin_prefetch(lastRows_.data() + (size_t)g * rowBytes_);
}

void SelectRun::levelRows(size_t k, const char* rows, size_t count, uint32_t rl) {
  if (k == 0 && count > 1 && (groupAhead_ || !lookAheadFilters_.empty())) {
    levelRowsAhead(rows, count, rl);
    return;
  }
  for (size_t r = 0; r < count; r++) {
    const char* rec = rows + r * rl;
    if (rec[0] == '*') continue;
    ctx_.rec[k] = rec;
    if (passes(k)) level(k + 1);
    scratch_.reset();
  }
  ctx_.rec[k] = nullptr;
}

Value SelectRun::stored(const Value& v, const ColType& t) {
  Value r = v;
  if (v.kind == Kind::Str) {
    if (t.type == 'C' && v.len != (uint32_t)t.width) {
      char* p = out_->arena.alloc(t.width + 1);
      size_t n = std::min<size_t>(v.len, t.width);
      memcpy(p, v.s, n);
      memset(p + n, ' ', t.width - n);
      return strValue(p, t.width);
    }
    r.s = out_->arena.copy(v.s, v.len);
  } else if (v.kind == Kind::Num || v.kind == Kind::Dbl) {
    if (t.type == 'N' || t.type == 'F' || t.type == 'Y' || t.type == 'I')
      r = roundToDecimals(v, t.decimals);
  }
  return r;
}

void SelectRun::appendRow(const Value* vals) {
  size_t w = s_.cols.size();
  for (size_t i = 0; i < w; i++) out_->cells.push_back(stored(vals[i], s_.cols[i].type));
  out_->rows++;
}

void SelectRun::emit() {
  if (!s_.aggregate) {
    rowVals_.resize(s_.cols.size());
    for (size_t i = 0; i < s_.cols.size(); i++) rowVals_[i] = eval(*s_.cols[i].expr, ctx_);
    appendRow(rowVals_.data());
    return;
  }
  group();
}

// Scans this run's part on this thread and `other`'s on a second one; an exception of either
// comes out here once both have ended.
void SelectRun::scanBothHalves(SelectRun* other) {
  std::exception_ptr failure;
  std::thread helper([&] {
    try {
      other->prepare();
      other->level(0);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  try {
    level(0);
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (failure) std::rethrow_exception(failure);
}

// Whether the first half of a scan of one large table may run on this thread and the second
// on another: the conditions both evaluate are settled so that they can share them.
bool SelectRun::scannableInHalves() {
  const uint32_t kMinRecords = 200000;
  // An uncorrelated subquery reads nothing of the select around it and may be split too.
  if (s_.sources.size() != 1 || (ctx_.outer && s_.correlated) || indexed_ || std::thread::hardware_concurrency() < 2 ||
      s_.sources[0].file->recordCount() < kMinRecords)
    return false;
  for (const auto& c : s_.conjuncts)
    if (!settleSharedState(*c, ctx_)) return false;
  return true;
}

// A large single-table aggregate is scanned in two halves at once, each with its own
// filters, scratch space and groups; the second half's groups are merged into the first's.
bool SelectRun::splitScan() {
  if (!s_.aggregate || !scannableInHalves()) return false;
  for (const AggSpec& a : s_.aggs)
    if (a.distinct || (a.arg && !settleSharedState(*a.arg, ctx_))) return false;
  for (const BExpr* k : s_.groupKeys)
    if (!settleSharedState(*k, ctx_)) return false;
  // Even with hundreds of thousands of groups, merging the second half's groups into the
  // first's costs less than the half of the scan it saves.
  uint32_t middle = s_.sources[0].file->recordCount() / 2;
  SelectRun other(s_, nullptr, out_);
  other.scanBegin_ = middle;
  scanEnd_ = middle;
  scanBothHalves(&other);
  mergeGroupsFrom(other);
  return true;
}

// A large single-table select without aggregates is scanned in two halves at once, the
// second into a result of its own whose rows then follow the first half's, in record order.
bool SelectRun::splitRows() {
  if (s_.aggregate || !scannableInHalves()) return false;
  for (const auto& c : s_.cols)
    if (!settleSharedState(*c.expr, ctx_)) return false;
  uint32_t middle = s_.sources[0].file->recordCount() / 2;
  ResultSet part;
  SelectRun other(s_, nullptr, &part);
  other.scanBegin_ = middle;
  scanEnd_ = middle;
  scanBothHalves(&other);
  out_->cells.reserve(out_->cells.size() + part.cells.size());
  for (const Value& v : part.cells) {
    Value c = v;
    if (c.kind == Kind::Str) c.s = out_->arena.copy(v.s, v.len);
    out_->cells.push_back(c);
  }
  out_->rows += part.rows;
  return true;
}

void SelectRun::run() {
  out_->names.clear();
  out_->types.clear();
  for (const auto& c : s_.cols) {
    out_->names.push_back(c.name);
    out_->types.push_back(c.type);
  }
  prepare();
  planIndex();
  if (!s_.aggregate && s_.sources.size() == 1 && !indexed_ && !s_.correlated) {
    // At most a row per record: reserved address space costs nothing until rows fill it,
    // and the cells are not moved again and again as they grow. (Not for a correlated
    // subquery, which runs once per row and seldom returns much.)
    size_t most = (size_t)s_.sources[0].file->recordCount() * s_.cols.size();
    out_->cells.reserve(std::min<size_t>(most, size_t(1) << 22));
  }
  if (s_.sources.empty()) {
    if (passes(0)) emit();
  } else if (splitScan() || splitRows()) {
    // done: both halves scanned and their aggregates merged
  } else {
    level(0);
    // RIGHT/FULL joins: rows of a right source that nothing matched, with earlier sources null.
    for (size_t k = 1; k < s_.sources.size(); k++) {
      if (matched_[k].empty()) continue;
      uint32_t rl = s_.sources[k].file->recordLength();
      for (uint32_t r = 0; r < counts_[k]; r++) {
        if (matched_[k][r]) continue;
        for (size_t j = 0; j < k; j++) ctx_.rec[j] = nullptr;
        ctx_.rec[k] = data_[k].data() + (size_t)r * rl;
        bool ok = true;
        for (size_t j = 0; j <= k && ok; j++) ok = passes(j);
        if (ok) level(k + 1);
      }
    }
  }
  if (s_.aggregate) finishGroups();
}

namespace {

int compareRows(const Value* a, const Value* b, const std::vector<std::pair<int, bool>>& order) {
  for (const auto& o : order) {
    const Value &u = a[o.first], &v = b[o.first];
    int c;
    if (u.isNull() || v.isNull())
      c = u.isNull() == v.isNull() ? 0 : (u.isNull() ? -1 : 1);
    else {
      bool mm = false;
      c = compareValues(u, v, &mm);
    }
    if (c != 0) return o.second ? -c : c;
  }
  return 0;
}

void reorder(ResultSet* rs, const std::vector<uint32_t>& idx, size_t keepCols) {
  size_t w = rs->names.size();
  std::vector<Value> cells;
  cells.reserve(idx.size() * keepCols);
  for (uint32_t r : idx)
    for (size_t c = 0; c < keepCols; c++) cells.push_back(rs->cells[(size_t)r * w + c]);
  rs->cells.swap(cells);
  rs->rows = idx.size();
  rs->names.resize(keepCols);
  rs->types.resize(keepCols);
}

void distinctRows(ResultSet* rs, size_t cols) {
  std::unordered_set<std::string> seen;
  std::vector<uint32_t> keep;
  std::string key;
  size_t w = rs->names.size();
  for (size_t r = 0; r < rs->rows; r++) {
    key.clear();
    for (size_t c = 0; c < cols; c++) appendKey(rs->cells[r * w + c], &key);
    if (seen.insert(key).second) keep.push_back((uint32_t)r);
  }
  reorder(rs, keep, w);
}

}  // namespace

void runSelect(BoundSelect& s, Ctx* outer, ResultSet* out) {
  {
    SelectRun run(s, outer, out);
    run.run();
  }
  size_t visible = (size_t)s.visible;
  if (s.distinct) distinctRows(out, visible);
  // UNION, left to right: each part's rows are appended; a plain UNION then removes the
  // duplicates of everything so far, UNION ALL keeps them.
  size_t w = out->names.size();
  for (BoundSelect* prev = &s; prev->unionNext; prev = prev->unionNext.get()) {
    BoundSelect* u = prev->unionNext.get();
    ResultSet part;
    {
      SelectRun run(*u, outer, &part);
      run.run();
    }
    if (u->distinct) distinctRows(&part, (size_t)u->visible);
    size_t pw = part.names.size();
    for (size_t r = 0; r < part.rows; r++) {
      for (size_t c = 0; c < w; c++) {
        Value v = c < visible && c < pw ? part.cells[r * pw + c] : nullValue();
        if (v.kind == Kind::Str) {
          if (out->types[c].type == 'C' && (int)v.len > out->types[c].width)
            out->types[c].width = (int)v.len;
          v.s = out->arena.copy(v.s, v.len);
        }
        out->cells.push_back(v);
      }
      out->rows++;
    }
    if (!prev->unionAll) distinctRows(out, visible);
  }
  if (s.unionNext) {
    // Character columns of a union are as wide as the widest part.
    for (size_t r = 0; r < out->rows; r++)
      for (size_t c = 0; c < visible; c++) {
        Value& v = out->cells[r * w + c];
        int width = out->types[c].width;
        if (v.kind != Kind::Str || out->types[c].type != 'C' || (int)v.len >= width) continue;
        char* p = out->arena.alloc(width);
        memcpy(p, v.s, v.len);
        memset(p + v.len, ' ', width - v.len);
        v = strValue(p, width);
      }
  }
  // Rows in the order they came, every column visible: nothing to reorder or drop.
  if (s.order.empty() && s.top < 0 && visible == out->names.size()) return;
  std::vector<uint32_t> idx(out->rows);
  for (size_t i = 0; i < idx.size(); i++) idx[i] = (uint32_t)i;
  if (!s.order.empty()) {
    size_t w = out->names.size();
    std::stable_sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
      return compareRows(&out->cells[(size_t)a * w], &out->cells[(size_t)b * w], s.order) < 0;
    });
  }
  if (s.top >= 0) {
    size_t n = s.topPercent ? (size_t)((out->rows * s.top + 99) / 100) : (size_t)s.top;
    if (!s.order.empty() && n > 0 && n < idx.size()) {
      // Ties with the last row kept come along, as the language does.
      size_t w = out->names.size();
      while (n < idx.size() && compareRows(&out->cells[(size_t)idx[n - 1] * w],
                                           &out->cells[(size_t)idx[n] * w], s.order) == 0)
        n++;
    }
    if (n < idx.size()) idx.resize(n);
  }
  reorder(out, idx, visible);
}

}  // namespace sql
