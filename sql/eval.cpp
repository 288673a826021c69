// Expression evaluation over the current row: columns decoded from record bytes, exact decimal
// arithmetic, the comparison rules of the dialect, LIKE, $, IN, subqueries and functions.
#include <cmath>
#include <cstring>

#include "sql/diag.h"
#include "sql/executor.h"
#include "sql/functions.h"

namespace sql {

namespace {

// '_' matches any one byte and '%' any run of bytes. After a mismatch past a '%', the pattern
// restarts just after that '%' and the text one byte later. Example: "abcbd" against "a%bd" fails
// at 'c', retries from s[3], and then matches.
bool likeMatch(const char* s, size_t sn, const char* p, size_t pn) {
  // Iterative matcher with backtracking on the last '%'.
  size_t si = 0, pi = 0, starP = (size_t)-1, starS = 0;
  while (si < sn) {
    if (pi < pn && (p[pi] == '_' || (p[pi] != '%' && p[pi] == s[si]))) {
      si++;
      pi++;
    } else if (pi < pn && p[pi] == '%') {
      starP = pi++;
      starS = si;
    } else if (starP != (size_t)-1) {
      pi = starP + 1;
      si = ++starS;
    } else
      return false;
  }
  while (pi < pn && p[pi] == '%') pi++;
  return pi == pn;
}

// Trailing blanks and NUL bytes are ignored, so "ab  " has length 2.
size_t trimmedLen(const Value& v) {
  size_t n = v.len;
  while (n > 0 && (v.s[n - 1] == ' ' || v.s[n - 1] == '\0')) n--;
  return n;
}

Value arith(Op op, const Value& a, const Value& b, Arena* arena) {
  // NULL is checked before any type, so NULL plus a date is NULL, not a type mismatch.
  if (a.isNull() || b.isNull()) return nullValue();
  if (a.kind == Kind::Str && b.kind == Kind::Str && (op == Op::Add || op == Op::Sub)) {
    char* p = arena->alloc(a.len + b.len + 1);
    if (op == Op::Add) {
      memcpy(p, a.s, a.len);
      memcpy(p + a.len, b.s, b.len);
    } else {
      // a - b: a's trailing blanks move to the end.
      size_t n = trimmedLen(a);
      memcpy(p, a.s, n);
      memcpy(p + n, b.s, b.len);
      memset(p + n + b.len, ' ', a.len - n);
    }
    return strValue(p, a.len + b.len);
  }
  if (a.kind == Kind::Date || a.kind == Kind::DateTime) {
    if (b.kind == Kind::Num || b.kind == Kind::Dbl) {
      // The number is rounded and added to the raw i. A Date's i is multiplied by 86400 to meet a
      // DateTime's below, so a Date moves by that coarser unit.
      int64_t n =
          b.kind == Kind::Num ? (int64_t)std::llround(toDouble(b)) : (int64_t)std::llround(b.d);
      // An i of 0 comes back unchanged, whatever is added.
      if (a.i == 0) return a;
      Value r = a;
      r.i += op == Op::Add ? n : -n;
      return r;
    }
    if (op == Op::Sub && (b.kind == Kind::Date || b.kind == Kind::DateTime)) {
      // Date minus Date is an exact whole number. If either side is a DateTime, both are taken in
      // the DateTime unit and the result is a double.
      if (a.kind == Kind::Date && b.kind == Kind::Date) return numValue(a.i - b.i, 0);
      return dblValue((double)((a.kind == Kind::Date ? a.i * 86400 : a.i) -
                               (b.kind == Kind::Date ? b.i * 86400 : b.i)));
    }
    throwMismatch();
  }
  // A number plus a date is swapped so the date branch handles it. A number minus a date reaches
  // the mismatch below.
  if (op == Op::Add && (b.kind == Kind::Date || b.kind == Kind::DateTime) &&
      (a.kind == Kind::Num || a.kind == Kind::Dbl))
    return arith(Op::Add, b, a, arena);
  bool an = a.kind == Kind::Num || a.kind == Kind::Dbl,
       bn = b.kind == Kind::Num || b.kind == Kind::Dbl;
  if (!an || !bn) throwMismatch();
  if (a.kind == Kind::Num && b.kind == Kind::Num) {
    if (op == Op::Add || op == Op::Sub) {
      // Both mantissas are brought to the larger scale in 128 bits. Example: 1.5 (15, scale 1) +
      // 2.25 (225, scale 2) gives 150 + 225 = 375 at scale 2, that is 3.75.
      int s = a.scale > b.scale ? a.scale : b.scale;
      __int128 x = (__int128)a.i * kPow10[s - a.scale], y = (__int128)b.i * kPow10[s - b.scale];
      __int128 r = op == Op::Add ? x + y : x - y;
      if (r <= INT64_MAX && r >= INT64_MIN) return numValue((int64_t)r, s);
    } else if (op == Op::Mul) {
      __int128 r = (__int128)a.i * b.i;
      int s = a.scale + b.scale;
      // The scales add. A digit is dropped while the scale is above 18, or while the product
      // overflows int64 and ends in 0. Example: 1.5 * 2.25 gives 3375 at scale 3, that is 3.375.
      while (s > 18 || (s > 0 && (r > INT64_MAX || r < INT64_MIN) && r % 10 == 0)) {
        r /= 10;
        s--;
      }
      if (r <= INT64_MAX && r >= INT64_MIN) return numValue((int64_t)r, s);
    }
  }
  // Division, power, modulo and exact results that overflow int64 are done in double.
  double x = toDouble(a), y = toDouble(b);
  switch (op) {
    case Op::Add:
      return dblValue(x + y);
    case Op::Sub:
      return dblValue(x - y);
    case Op::Mul:
      return dblValue(x * y);
    case Op::Div:
      if (y == 0) throwError("22012", kErrDivide, "Division by zero.");
      return dblValue(x / y);
    case Op::Mod: {
      // A zero divisor gives back the dividend.
      if (y == 0) return dblValue(x);
      double r = std::fmod(x, y);
      // The remainder takes the divisor's sign. Example: -7 mod 3 is fmod -1 plus 3, giving 2.
      if (r != 0 && ((r < 0) != (y < 0))) r += y;
      return dblValue(r);
    }
    case Op::Pow:
      return dblValue(std::pow(x, y));
    default:
      throwMismatch();
  }
}

// Both sides are rescaled to a common scale. Example: 7.5 mod 2 becomes 75 mod 20 = 15 at scale 1,
// that is 1.5. A rescale that fails, a zero divisor or a non-exact side goes to the double path.
Value modExact(const Value& a, const Value& b, Arena* arena) {
  if (a.kind == Kind::Num && b.kind == Kind::Num) {
    int s = a.scale > b.scale ? a.scale : b.scale;
    int64_t x, y;
    if (rescale(a.i, a.scale, s, &x) && rescale(b.i, b.scale, s, &y) && y != 0) {
      int64_t r = x % y;
      if (r != 0 && ((r < 0) != (y < 0))) r += y;
      return numValue(r, s);
    }
  }
  return arith(Op::Mod, a, b, arena);
}

Value cmpResult(CmpOp op, int c) {
  switch (op) {
    case CmpOp::Eq:
      return boolValue(c == 0);
    case CmpOp::Ne:
      return boolValue(c != 0);
    case CmpOp::Lt:
      return boolValue(c < 0);
    case CmpOp::Gt:
      return boolValue(c > 0);
    case CmpOp::Le:
      return boolValue(c <= 0);
    case CmpOp::Ge:
      return boolValue(c >= 0);
  }
  return boolValue(false);
}

Value columnValue(const BExpr& e, Ctx& c) {
  const char* rec = c.rec[e.table];
  // With no record bound for this source, every column of it reads as NULL.
  if (!rec) return nullValue();
  return c.sel->sources[e.table].file->fieldValue(*e.field, rec, c.arena);
}

void runSubquery(const BExpr& e, Ctx& c) {
  // Results are cached on the bound tree. An uncorrelated subquery runs once; a correlated one
  // reruns on every call because it reads the outer row.
  BExpr& m = const_cast<BExpr&>(e);
  if (m.cached && !m.correlated) return;
  ResultSet rs;
  runSelect(*m.sub, &c, &rs);
  m.set = std::make_unique<KeyTable>();
  m.setHasNull = false;
  if (m.op == Op::InSelect) {
    std::vector<uint32_t> rows;  // those with a value
    rows.reserve(rs.rows);
    size_t w = rs.names.size();
    for (size_t r = 0; r < rs.rows; r++) {
      // Only the first column is tested. A NULL there just marks the set, so that a miss can later
      // give NULL.
      if (rs.cells[r * w].isNull())
        m.setHasNull = true;
      else
        rows.push_back((uint32_t)r);
    }
    // Each key is made where it is wanted (addAll uses one before asking for the next).
    std::string key;
    auto keyAt = [&](size_t i) {
      key.clear();
      appendKey(rs.cells[(size_t)rows[i] * w], &key);
      return std::string_view(key);
    };
    m.set->reserve(rows.size());
    m.set->addAll(rows.size(), keyAt, nullptr);
  } else if (m.op == Op::Exists) {
    m.scalar = boolValue(rs.rows > 0);
  } else {
    // A scalar subquery gives NULL for no rows and an error for more than one.
    if (rs.rows > 1) throwError("HY000", kErrSubquery, "Subquery returned more than one row.");
    m.scalar = rs.rows ? rs.cells[0] : nullValue();
    if (m.scalar.kind == Kind::Str) {
      // The text is copied into the node, because rs is local to this call.
      m.scalarBytes.assign(m.scalar.s, m.scalar.len);
      m.scalar.s = m.scalarBytes.data();
    }
  }
  m.cached = true;
}

// A long list of constants is looked up through a set, made at the first use.
void settleInList(const BExpr& e) {
  BExpr& m = const_cast<BExpr&>(e);
  if (m.cached) return;
  bool allConst = true;
  // args[0] is the value tested; the list begins at index 1.
  for (size_t i = 1; i < e.args.size(); i++)
    if (e.args[i]->op != Op::Const) allConst = false;
  // Only a list of more than 8 items, all of them constants, gets a set. Any other list is scanned
  // item by item in eval.
  if (allConst && e.args.size() > 8) {
    m.set = std::make_unique<KeyTable>();
    std::string key;
    for (size_t i = 1; i < e.args.size(); i++) {
      // A NULL constant is not keyed; it is only remembered.
      if (e.args[i]->k.isNull()) {
        m.setHasNull = true;
        continue;
      }
      key.clear();
      appendKey(e.args[i]->k, &key);
      bool added;
      m.set->findOrAdd(key, &added);
    }
    m.correlated = false;
    m.scalar = boolValue(true);  // marks "use the set"
  } else {
    m.scalar = boolValue(false);
  }
  m.cached = true;
}

}  // namespace

// Runs each uncorrelated subquery and builds each constant IN set now, so that the executor's two
// scan threads later only read them. It returns false at the first correlated subquery it meets,
// and parts settled before that stay settled.
bool settleSharedState(const BExpr& e, Ctx& c) {
  if (e.sub) {
    if (e.correlated) return false;
    runSubquery(e, c);
  }
  if (e.op == Op::InList) settleInList(e);
  for (const auto& a : e.args)
    if (!settleSharedState(*a, c)) return false;
  return true;
}

// The key is 'C', the text without trailing blanks or NULs, a 0 byte, then the 4-byte length. So
// "ab " and "ab" give equal keys.
void appendTextKey(const char* s, size_t n, std::string* out) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) n--;
  out->push_back('C');
  out->append(s, n);
  out->push_back('\0');
  uint32_t len = (uint32_t)n;
  out->append((const char*)&len, 4);
}

// Returns 1 for true, 0 for false and -1 for unknown. A miss on a set that held a NULL is unknown
// even under NOT. Example: 2 NOT IN (1, NULL) gives -1, and so NULL.
int setVerdict(const BExpr& in, std::string_view key) {
  bool found = in.set->contains(key);
  if (!found && in.setHasNull) return -1;
  return found != in.negated;
}

// The same for a value, and as the value of the condition.
static Value setVerdict(const BExpr& in, const Value& v) {
  // The thread_local buffer is reused across calls, and each thread has its own.
  thread_local std::string key;
  key.clear();
  appendKey(v, &key);
  int verdict = setVerdict(in, key);
  return verdict < 0 ? nullValue() : boolValue(verdict != 0);
}

void settleSubquery(const BExpr& in, Ctx& c) { runSubquery(in, c); }

// Each key starts with a tag byte, and equal values give equal keys. Example: 1.50 (150, scale 2)
// and 1.5 (15, scale 1) both become 15 at scale 1 once trailing zeros are stripped.
void appendKey(const Value& v, std::string* out) {
  switch (v.kind) {
    case Kind::Null:
      out->push_back('0');
      return;
    case Kind::Str:
      appendTextKey(v.s, v.len, out);
      return;
    case Kind::Num:
    case Kind::Dbl: {
      int64_t x = v.i;
      int s = v.scale;
      if (v.kind == Kind::Dbl) {
        // A double is scaled to 9 decimals, so 2.0 keys like the integer 2. A double that cannot
        // be scaled keeps its raw 8 bytes under 'B'.
        if (!doubleToScaled(v.d, 9, &x)) {
          out->push_back('B');
          out->append((const char*)&v.d, 8);
          return;
        }
        s = 9;
      }
      while (s > 0 && x % 10 == 0) {
        x /= 10;
        s--;
      }
      out->push_back('N');
      out->append((const char*)&x, 8);
      out->push_back((char)s);
      return;
    }
    case Kind::Date:
      out->push_back('D');
      out->append((const char*)&v.i, 8);
      return;
    case Kind::DateTime: {
      out->push_back('D');
      // A DateTime whose i is a multiple of 86400 keys like the Date i / 86400. Any other DateTime
      // adds a 'T'.
      int64_t x = v.i % 86400 == 0 ? v.i / 86400 : v.i;
      if (v.i % 86400 != 0) out->push_back('T');
      out->append((const char*)&x, 8);
      return;
    }
    case Kind::Bool:
      out->push_back('L');
      out->push_back(v.i ? 1 : 0);
      return;
  }
}

// Only a Bool true counts; NULL and other kinds are false.
bool evalTrue(const BExpr& e, Ctx& c) {
  Value v = eval(e, c);
  return v.kind == Kind::Bool && v.i != 0;
}

Value eval(const BExpr& e, Ctx& c) {
  switch (e.op) {
    case Op::Const:
    case Op::DateLit:
      return e.k;
    case Op::Column:
      return columnValue(e, c);
    case Op::Outer: {
      Ctx* o = &c;
      // Walks out depth contexts. A missing context or an unbound record gives NULL.
      for (int d = 0; d < e.depth && o; d++) o = o->outer;
      if (!o) return nullValue();
      const char* rec = o->rec[e.table];
      if (!rec) return nullValue();
      return o->sel->sources[e.table].file->fieldValue(*e.field, rec, c.arena);
    }
    case Op::AggRef:
      return c.aggValues ? c.aggValues[e.agg] : nullValue();
    case Op::OutRef:
      return c.outRow ? c.outRow[e.agg] : nullValue();
    case Op::Neg: {
      Value v = eval(*e.args[0], c);
      if (v.kind == Kind::Num)
        v.i = -v.i;
      else if (v.kind == Kind::Dbl)
        v.d = -v.d;
      else if (!v.isNull())
        throwMismatch();
      return v;
    }
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Pow:
      return arith(e.op, eval(*e.args[0], c), eval(*e.args[1], c), c.arena);
    case Op::Mod: {
      Value a = eval(*e.args[0], c), b = eval(*e.args[1], c);
      if (a.isNull() || b.isNull()) return nullValue();
      return modExact(a, b, c.arena);
    }
    case Op::Cmp: {
      Value a = eval(*e.args[0], c);
      // b is not evaluated when a is NULL.
      if (a.isNull()) return nullValue();
      Value b = eval(*e.args[1], c);
      if (b.isNull()) return nullValue();
      bool mm = false;
      int r = compareValues(a, b, &mm);
      if (mm) throwMismatch();
      return cmpResult(e.cmp, r);
    }
    case Op::Contains: {
      Value a = eval(*e.args[0], c), b = eval(*e.args[1], c);
      if (a.isNull() || b.isNull()) return nullValue();
      if (a.kind != Kind::Str || b.kind != Kind::Str) throwMismatch();
      // Empty text on the left is contained in any text.
      if (a.len == 0) return boolValue(true);
      return boolValue(b.str().find(a.str()) != std::string_view::npos);
    }
    case Op::Like: {
      Value a = eval(*e.args[0], c), b = eval(*e.args[1], c);
      if (a.isNull() || b.isNull()) return nullValue();
      if (a.kind != Kind::Str || b.kind != Kind::Str) throwMismatch();
      // Trailing blanks are trimmed from both the text and the pattern before matching.
      bool m = likeMatch(a.s, trimmedLen(a), b.s, trimmedLen(b));
      return boolValue(m != e.negated);
    }
    case Op::And: {
      Value a = eval(*e.args[0], c);
      // Three-valued logic: false on either side wins over NULL, and the right side is skipped
      // when the left is false.
      if (a.kind == Kind::Bool && !a.i) return a;
      Value b = eval(*e.args[1], c);
      if (b.kind == Kind::Bool && !b.i) return b;
      if (a.isNull() || b.isNull()) return nullValue();
      return boolValue(true);
    }
    case Op::Or: {
      Value a = eval(*e.args[0], c);
      if (a.kind == Kind::Bool && a.i) return a;
      Value b = eval(*e.args[1], c);
      if (b.kind == Kind::Bool && b.i) return b;
      if (a.isNull() || b.isNull()) return nullValue();
      return boolValue(false);
    }
    case Op::Not: {
      Value a = eval(*e.args[0], c);
      if (a.isNull()) return a;
      if (a.kind != Kind::Bool) throwMismatch();
      return boolValue(!a.i);
    }
    case Op::InList: {
      Value a = eval(*e.args[0], c);
      if (a.isNull()) return nullValue();
      settleInList(e);
      // scalar.i, set by settleInList, says whether the set is used.
      if (e.scalar.i) return setVerdict(e, a);
      bool sawNull = false;
      for (size_t i = 1; i < e.args.size(); i++) {
        Value b = eval(*e.args[i], c);
        if (b.isNull()) {
          sawNull = true;
          continue;
        }
        bool mm = false;
        int r = compareValues(a, b, &mm);
        if (mm) throwMismatch();
        // An equal item wins at once, even after a NULL.
        if (r == 0) return boolValue(!e.negated);
      }
      // No match with a NULL in the list gives NULL. Example: 3 IN (1, NULL).
      if (sawNull) return nullValue();
      return boolValue(e.negated);
    }
    case Op::InSelect: {
      Value a = eval(*e.args[0], c);
      if (a.isNull()) return nullValue();
      runSubquery(e, c);
      return setVerdict(e, a);
    }
    case Op::Exists:
      runSubquery(e, c);
      return e.scalar;
    case Op::Scalar:
      runSubquery(e, c);
      return e.scalar;
    case Op::Between: {
      Value a = eval(*e.args[0], c), lo = eval(*e.args[1], c), hi = eval(*e.args[2], c);
      if (a.isNull() || lo.isNull() || hi.isNull()) return nullValue();
      bool mm = false;
      // mm collects a mismatch from either comparison.
      bool r = compareValues(a, lo, &mm) >= 0 && compareValues(a, hi, &mm) <= 0;
      if (mm) throwMismatch();
      return boolValue(r != e.negated);
    }
    case Op::IsNull: {
      Value a = eval(*e.args[0], c);
      // IS NULL never yields NULL itself.
      return boolValue(a.isNull() != e.negated);
    }
    case Op::Iif: {
      Value cond = eval(*e.args[0], c);
      // A NULL or non-Bool condition takes the else branch.
      return eval(cond.kind == Kind::Bool && cond.i ? *e.args[1] : *e.args[2], c);
    }
    case Op::Nvl: {
      Value a = eval(*e.args[0], c);
      return a.isNull() ? eval(*e.args[1], c) : a;
    }
    case Op::Func: {
      // Up to 16 arguments stay on the stack; more go in the vector.
      Value args[16];
      std::vector<Value> many;
      Value* av = args;
      size_t n = e.args.size();
      if (n > 16) {
        many.resize(n);
        av = many.data();
      }
      for (size_t i = 0; i < n; i++) av[i] = eval(*e.args[i], c);
      return callFunction(e.func, (int)n, av, c.arena);
    }
  }
  // An unknown op is reported as a syntax error.
  throwSyntax();
}

}  // namespace sql
