// Raw-byte filters: compilation from bound conditions and evaluation on records.
#include "sql/raw_filter.h"

#include <algorithm>
#include <cstring>

#include "sql/functions.h"

namespace sql {

namespace {

struct ByteSource {
  int table = 0, offset = 0, width = 0;
  bool dateBytes = false;
};

bool plainField(const BExpr& e, char type) {
  return e.op == Op::Column && e.field && e.field->type == type && e.field->nullBit < 0;
}

int constInt(const BExpr& e, bool* ok) {
  if (e.op != Op::Const || e.k.kind != Kind::Num || e.k.scale != 0) {
    *ok = false;
    return 0;
  }
  return (int)e.k.i;
}

// A character field, LEFT/SUBSTR of one with constant bounds, or DTOS of a date field.
bool byteSource(const BExpr& e, ByteSource* out) {
  if (plainField(e, 'C')) {
    *out = ByteSource{e.table, e.field->offset, e.field->width, false};
    return true;
  }
  if (e.op != Op::Func || e.args.empty()) return false;
  const BExpr& a = *e.args[0];
  if (e.func == functionId("DTOS") && plainField(a, 'D')) {
    *out = ByteSource{a.table, a.field->offset, 8, true};
    return true;
  }
  if (!plainField(a, 'C')) return false;
  bool ok = true;
  if (e.func == functionId("LEFT") && e.args.size() == 2) {
    int n = constInt(*e.args[1], &ok);
    if (!ok || n < 0) return false;
    *out = ByteSource{a.table, a.field->offset, std::min(n, a.field->width), false};
    return true;
  }
  if (e.func == functionId("SUBSTR") && e.args.size() == 3) {
    int s = constInt(*e.args[1], &ok), n = constInt(*e.args[2], &ok);
    if (!ok || s < 1 || n < 0) return false;
    int start = std::min(s - 1, a.field->width);
    *out = ByteSource{a.table, a.field->offset + start, std::min(n, a.field->width - start), false};
    return true;
  }
  return false;
}

bool constText(const BExpr& e, std::string* out) {
  if (e.op != Op::Const || e.k.kind != Kind::Str) return false;
  out->assign(e.k.s, e.k.len);
  return true;
}

// The parts of a date stored as eight digits, YYYYMMDD.
int eightDigitYear(const char* p) {
  return (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
}
// Whether the eight bytes at p are all ASCII digits, tested as one word.
bool eightDigits(const char* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  const uint64_t high = 0xF0F0F0F0F0F0F0F0ULL, zeros = 0x3030303030303030ULL;
  // Each byte 0x30..0x3F, and adding 6 keeps it below 0x40: 0x30..0x39.
  return (w & high) == zeros && ((w + 0x0606060606060606ULL) & high) == zeros;
}
int eightDigitMonth(const char* p) { return (p[4] - '0') * 10 + (p[5] - '0'); }
int eightDigitDay(const char* p) { return (p[6] - '0') * 10 + (p[7] - '0'); }

CmpOp swapped(CmpOp op) {
  switch (op) {
    case CmpOp::Lt:
      return CmpOp::Gt;
    case CmpOp::Gt:
      return CmpOp::Lt;
    case CmpOp::Le:
      return CmpOp::Ge;
    case CmpOp::Ge:
      return CmpOp::Le;
    default:
      return op;
  }
}

int verdict(CmpOp op, int c) {
  switch (op) {
    case CmpOp::Eq:
      return c == 0;
    case CmpOp::Ne:
      return c != 0;
    case CmpOp::Lt:
      return c < 0;
    case CmpOp::Gt:
      return c > 0;
    case CmpOp::Le:
      return c <= 0;
    case CmpOp::Ge:
      return c >= 0;
  }
  return 0;
}

}  // namespace

std::unique_ptr<RawFilter> RawFilter::compile(const BExpr& e) {
  auto f = std::make_unique<RawFilter>();
  f->expr_ = &e;
  if (e.op == Op::And || e.op == Op::Or) {
    // A chain of ANDs (ORs) is one node with its operands in order: the three-valued
    // operators are associative, and the chain stops at the first false (true) as before.
    f->kind_ = e.op == Op::And ? kAnd : kOr;
    std::vector<const BExpr*> pending{e.args[1].get(), e.args[0].get()};
    while (!pending.empty()) {
      const BExpr* x = pending.back();
      pending.pop_back();
      if (x->op == e.op) {
        pending.push_back(x->args[1].get());
        pending.push_back(x->args[0].get());
      } else {
        f->kids_.push_back(compile(*x));
      }
    }
    f->planOrder();
    return f;
  }
  if (e.op == Op::Not) {
    f->kind_ = kNot;
    f->kids_.push_back(compile(*e.args[0]));
    return f;
  }
  ByteSource src;
  auto take = [&](FilterKind k) {
    f->kind_ = k;
    f->table_ = src.table;
    f->offset_ = src.offset;
    f->width_ = src.width;
    f->dateBytes_ = src.dateBytes;
  };
  if (e.op == Op::Cmp) {
    const BExpr &a = *e.args[0], &b = *e.args[1];
    if (byteSource(a, &src) && constText(b, &f->constant_)) {
      take(kText);
      f->op_ = e.cmp;
    } else if (byteSource(b, &src) && constText(a, &f->constant_)) {
      take(kText);
      f->op_ = swapped(e.cmp);
    } else if ((plainField(a, 'N') || plainField(a, 'F')) && b.op == Op::Const &&
               b.k.kind == Kind::Num && b.k.scale <= a.field->decimals &&
               rescale(b.k.i, b.k.scale, a.field->decimals, &f->number_)) {
      f->kind_ = kNumber;
      f->op_ = e.cmp;
      f->table_ = a.table;
      f->offset_ = a.field->offset;
      f->width_ = a.field->width;
      f->decimals_ = a.field->decimals;
    }
    return f;
  }
  if (e.op == Op::Contains) {
    if (byteSource(*e.args[0], &src) && constText(*e.args[1], &f->constant_))
      take(kSourceIn);
    else if (byteSource(*e.args[1], &src) && constText(*e.args[0], &f->constant_))
      take(kConstIn);
    return f;
  }
  if (e.op == Op::InSelect && plainField(*e.args[0], 'C')) {
    src = ByteSource{e.args[0]->table, e.args[0]->field->offset, e.args[0]->field->width, false};
    take(kInSet);
    return f;
  }
  if (e.op == Op::Func && e.func == functionId("EMPTY") && e.args.size() == 1 &&
      plainField(*e.args[0], 'C')) {
    src = ByteSource{e.args[0]->table, e.args[0]->field->offset, e.args[0]->field->width, false};
    take(kEmpty);
  } else if (e.op == Op::Func && e.func == functionId("EMPTY") && e.args.size() == 1 &&
             plainField(*e.args[0], 'D')) {
    src = ByteSource{e.args[0]->table, e.args[0]->field->offset, 8, false};
    take(kEmptyDate);
  }
  return f;
}

// Rough costs of testing a filter, in units of a one-byte comparison.
int RawFilter::cost() const {
  switch (kind_) {
    case kText:
      return width_ == 1 ? 1 : 3;
    case kEmpty:
      return 2;
    case kEmptyDate:
    case kSourceIn:
    case kConstIn:
      return 4;
    case kNumber:
      return 8;
    case kNot:
      return kids_[0]->cost();
    case kAnd:
    case kOr: {
      int sum = 1;
      for (const auto& k : kids_) sum += k->cost();
      return sum;
    }
    default:
      return 50;
  }
}

// Operands that are all pure may be tested in any order without changing the verdict, so
// they are reordered now and then by what the records so far tell: cheap operands that
// often settle the chain go first.
void RawFilter::planOrder() {
  reorder_ = kids_.size() > 1;
  for (const auto& k : kids_)
    if (!k->pure()) reorder_ = false;
  order_.resize(kids_.size());
  settled_.assign(kids_.size(), 0);
  tried_.assign(kids_.size(), 0);
  for (size_t i = 0; i < kids_.size(); i++) order_[i] = (uint8_t)i;
  if (kids_.size() > 255) reorder_ = false;
}

void RawFilter::reorder() const {
  std::vector<std::pair<double, uint8_t>> rank;
  for (size_t i = 0; i < kids_.size(); i++) {
    // Expected cost per record settled; an operand never seen to settle goes last, cheap
    // ones first among those.
    double p = tried_[i] ? (double)settled_[i] / tried_[i] : 0;
    double c = kids_[i]->cost();
    rank.push_back({p > 0 ? c / p : 1e9 + c, (uint8_t)i});
    settled_[i] /= 2;
    tried_[i] /= 2;
  }
  std::stable_sort(rank.begin(), rank.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < rank.size(); i++) order_[i] = rank[i].second;
}

int RawFilter::chain(Ctx& c) const {
  int stop = kind_ == kAnd ? 0 : 1;  // the operand value that settles the chain
  int verdict = kind_ == kAnd ? 1 : 0;
  if (!reorder_) {
    for (const auto& k : kids_) {
      int a = k->test(c);
      if (a == stop) return stop;
      if (a < 0) verdict = -1;
    }
    return verdict;
  }
  if (++tests_ % 4096 == 0) reorder();
  for (uint8_t i : order_) {
    int a = kids_[i]->test(c);
    tried_[i]++;
    if (a == stop) {
      settled_[i]++;
      return stop;
    }
    if (a < 0) verdict = -1;
  }
  return verdict;
}

bool RawFilter::pure() const {
  // Leaves that fall back to generic() do so only for a comparison of a field with a
  // constant of its own kind, which cannot fail either.
  if (kind_ == kGeneric || kind_ == kInSet) return false;
  for (const auto& k : kids_)
    if (!k->pure()) return false;
  return true;
}

bool RawFilter::looksUp(int table) const {
  if (kind_ == kInSet) return table_ == table;
  for (const auto& k : kids_)
    if (k->looksUp(table)) return true;
  return false;
}

void RawFilter::prefetch(const char* rec, int table) const {
  if (kind_ != kInSet) {
    for (const auto& k : kids_) k->prefetch(rec, table);
    return;
  }
  if (const KeyTable* set = largeSet(table)) set->prefetch(setHash(rec));
}

const KeyTable* RawFilter::largeSet(int table) const {
  if (kind_ != kInSet || table_ != table || width_ > 256 || !expr_->cached || expr_->correlated ||
      !expr_->set || !expr_->set->large())
    return nullptr;
  return expr_->set.get();
}

uint64_t RawFilter::setHash(const char* rec) const {
  char key[256 + kTextKeyExtra];
  if (width_ > 256) return 0;  // no set of such keys is prefetched (largeSet); a hint only
  return KeyTable::hashOf(std::string_view(key, textKey(rec + offset_, width_, key)));
}

int RawFilter::generic(Ctx& c) const {
  Value v = eval(*expr_, c);
  if (v.isNull()) return -1;
  return v.kind == Kind::Bool && v.i != 0;
}

// Kept out of test() so that its key buffer does not weigh on every other test's frame.
__attribute__((noinline)) int RawFilter::inSet(Ctx& c, const char* p) const {
  settleSubquery(*expr_, c);
  if (width_ <= 256) {
    char key[256 + kTextKeyExtra];
    return setVerdict(*expr_, std::string_view(key, textKey(p, width_, key)));
  }
  thread_local std::string key;
  key.clear();
  appendTextKey(p, width_, &key);
  return setVerdict(*expr_, key);
}

int RawFilter::test(Ctx& c) const {
  switch (kind_) {
    case kAnd:
    case kOr:
      return chain(c);
    case kNot: {
      int a = kids_[0]->test(c);
      return a < 0 ? -1 : !a;
    }
    case kGeneric:
      return generic(c);
    default:
      break;
  }
  const char* rec = c.rec[table_];
  if (!rec) return generic(c);  // a null-extended row
  const char* p = rec + offset_;
  if (dateBytes_) {
    // DTOS of an unreadable date is blank; only digits or blanks can be compared as they are.
    bool digits = true, blanks = true;
    for (int i = 0; i < 8; i++) {
      digits &= p[i] >= '0' && p[i] <= '9';
      blanks &= p[i] == ' ';
    }
    if (!digits && !blanks) return generic(c);
    if (digits && !validDate(eightDigitYear(p), eightDigitMonth(p), eightDigitDay(p)))
      return generic(c);
  }
  switch (kind_) {
    case kText:
      if ((op_ == CmpOp::Eq || op_ == CmpOp::Ne) && (size_t)width_ == constant_.size()) {
        bool same = width_ == 1 ? *p == constant_[0] : memcmp(p, constant_.data(), width_) == 0;
        return same == (op_ == CmpOp::Eq);
      }
      return verdict(op_, compareText(std::string_view(p, width_), constant_));
    case kSourceIn: {
      if (width_ == 0) return 1;
      if (width_ == 1) {
        for (char ch : constant_)  // a few letters: no call
          if (ch == *p) return 1;
        return 0;
      }
      return memmem(constant_.data(), constant_.size(), p, width_) != nullptr;
    }
    case kConstIn: {
      if (constant_.empty()) return 1;
      return memmem(p, width_, constant_.data(), constant_.size()) != nullptr;
    }
    case kInSet:
      return inSet(c, p);
    case kEmpty:
      for (int i = 0; i < width_; i++)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n' && p[i] != '\0') return 0;
      return 1;
    case kEmptyDate: {
      // As the field decodes: anything but eight digits of a real day is the empty date.
      if (!eightDigits(p)) return 1;
      return !validDate(eightDigitYear(p), eightDigitMonth(p), eightDigitDay(p));
    }
    case kNumber: {
      Value v;
      int64_t x = 0;
      if (fieldDigits(p, width_, decimals_, &x))
        return verdict(op_, x < number_ ? -1 : (x > number_ ? 1 : 0));
      if (parseDecimal(p, width_, &v)) {
        if (v.kind != Kind::Num || !rescale(v.i, v.scale, decimals_, &x)) return generic(c);
      }
      return verdict(op_, x < number_ ? -1 : (x > number_ ? 1 : 0));
    }
    default:
      return generic(c);
  }
}

}  // namespace sql
