// Numeric and logical functions: exact decimals where the language rounds, NULL tests.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sql/diag.h"
#include "sql/function_impl.h"
#include "sql/table.h"

namespace sql {
namespace fn {

Value otherFunction(int id, int argc, const Value* a, Arena* arena, bool* known) {
  (void)argc;
  (void)arena;
  *known = true;
  switch (id) {
    case fABS:
      if (a[0].kind == Kind::Num) return numValue(a[0].i < 0 ? -a[0].i : a[0].i, a[0].scale);
      return dblValue(std::fabs(toDouble(a[0])));
    case fSIGN: {
      double d = toDouble(a[0]);
      return numValue(d > 0 ? 1 : (d < 0 ? -1 : 0), 0);
    }
    case fSQRT: {
      double d = toDouble(a[0]);
      // A negative input is a bad argument, not NULL.
      if (d < 0) badArg();
      return dblValue(std::sqrt(d));
    }
    case fCEILING:
    case fFLOOR:
    case fINT: {
      if (a[0].kind == Kind::Num) {
        // q is the integer part, truncated toward zero, and r is the signed remainder at the
        // value's scale. For -2.5 (i -25, scale 1), q is -2 and r is -5, so FLOOR steps to -3
        // while CEILING and INT keep -2.
        int64_t p = kPow10[a[0].scale], q = a[0].i / p, r = a[0].i % p;
        if (id == fCEILING && r > 0) q++;
        if (id == fFLOOR && r < 0) q--;
        return numValue(q, 0);
      }
      if (a[0].kind != Kind::Dbl) throwMismatch();
      double d = a[0].d;
      return dblValue(id == fCEILING ? std::ceil(d) : id == fFLOOR ? std::floor(d) : std::trunc(d));
    }
    case fROUND: {
      int d = argInt(a[1]);
      // A Num with a non-negative digit count stays exact. If it already has that few decimals it
      // is returned unchanged; otherwise it is rescaled. A negative count or a Dbl goes through
      // doubles, rounding half away from zero: ROUND(1250, -2) gives 1300.
      if (a[0].kind == Kind::Num && d >= 0) {
        if (d >= a[0].scale) return a[0];
        int64_t r;
        rescale(a[0].i, a[0].scale, d, &r);
        return numValue(r, d);
      }
      if (a[0].kind != Kind::Num && a[0].kind != Kind::Dbl) throwMismatch();
      double x = toDouble(a[0]), p = std::pow(10.0, d);
      double r = x < 0 ? -std::floor(-x * p + 0.5) / p : std::floor(x * p + 0.5) / p;
      return dblValue(r);
    }
    case fMOD: {
      // When both are Num, the scales are aligned first, and if either rescale fails the double
      // path below runs. The remainder takes the divisor's sign: MOD(-7, 3) gives -1 + 3 = 2 and
      // MOD(7, -3) gives 1 - 3 = -2. A zero divisor returns the dividend.
      if (a[0].kind == Kind::Num && a[1].kind == Kind::Num) {
        int s = std::max(a[0].scale, a[1].scale);
        int64_t x, y;
        if (rescale(a[0].i, a[0].scale, s, &x) && rescale(a[1].i, a[1].scale, s, &y)) {
          if (y == 0) return a[0];
          int64_t r = x % y;
          if (r != 0 && ((r < 0) != (y < 0))) r += y;
          return numValue(r, s);
        }
      }
      double x = toDouble(a[0]), y = toDouble(a[1]);
      if (y == 0) return dblValue(x);
      double r = std::fmod(x, y);
      if (r != 0 && ((r < 0) != (y < 0))) r += y;
      return dblValue(r);
    }
    case fBETWEEN: {
      if (a[0].isNull() || a[1].isNull() || a[2].isNull()) return nullValue();
      bool mm = false;
      // Both comparisons share the mismatch flag, so an incomparable bound throws once the
      // comparisons have run.
      bool r = compareValues(a[0], a[1], &mm) >= 0 && compareValues(a[0], a[2], &mm) <= 0;
      if (mm) throwMismatch();
      return boolValue(r);
    }
    case fEMPTY:
    case fISBLANK: {
      const Value& v = a[0];
      switch (v.kind) {
        case Kind::Null:
          // callFunction lets NULL reach EMPTY and ISBLANK: ISBLANK gives true and EMPTY gives
          // false.
          return boolValue(id == fISBLANK ? true : false);
        case Kind::Str:
          // Text counts as empty when, after trailing spaces and NULs are dropped, only tabs, CR,
          // LF and spaces remain.
          return boolValue(trimRight(v.str()).find_first_not_of("\t\r\n ") ==
                           std::string_view::npos);
        case Kind::Num:
          return boolValue(v.i == 0);
        case Kind::Dbl:
          return boolValue(v.d == 0);
        case Kind::Date:
        case Kind::DateTime:
          return boolValue(v.i == 0);
        case Kind::Bool:
          return boolValue(v.i == 0);
      }
      return boolValue(false);
    }
    case fINLIST: {
      // A match wins even when some list item is NULL. With no match, a NULL item makes the answer
      // NULL rather than false.
      if (a[0].isNull()) return nullValue();
      bool sawNull = false;
      for (int i = 1; i < argc; i++) {
        if (a[i].isNull()) {
          sawNull = true;
          continue;
        }
        bool mm = false;
        if (compareValues(a[0], a[i], &mm) == 0 && !mm) return boolValue(true);
        if (mm) throwMismatch();
      }
      return sawNull ? nullValue() : boolValue(false);
    }
    case fISNULL:
      return boolValue(a[0].isNull());
    case fNVL:
      return a[0].isNull() ? a[1] : a[0];
    case fIIF:
      // Only a true Bool selects the second argument. False, NULL or any non-Bool condition
      // selects the third.
      return (a[0].kind == Kind::Bool && a[0].i) ? a[1] : a[2];
    case fMAX:
    case fMIN: {
      // Ties keep the earliest argument, since only a strictly greater or smaller value replaces
      // best. An incomparable pair throws.
      Value best = a[0];
      for (int i = 1; i < argc; i++) {
        bool mm = false;
        int c = compareValues(a[i], best, &mm);
        if (mm) throwMismatch();
        if ((id == fMAX && c > 0) || (id == fMIN && c < 0)) best = a[i];
      }
      return best;
    }
    default:
      *known = false;
      return Value();
  }
}

}  // namespace fn
}  // namespace sql
