// Values: exact decimal arithmetic helpers, dates, comparison and text forms.
#include "sql/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sql {

// Entry k is ten to the k-th power, from 1 up to 10^18, the largest power of ten an int64_t holds;
// every caller indexes it with a scale or a difference of scales, which therefore has to lie
// between 0 and 18.
const int64_t kPow10[19] = {1LL,
                            10LL,
                            100LL,
                            1000LL,
                            10000LL,
                            100000LL,
                            1000000LL,
                            10000000LL,
                            100000000LL,
                            1000000000LL,
                            10000000000LL,
                            100000000000LL,
                            1000000000000LL,
                            10000000000000LL,
                            100000000000000LL,
                            1000000000000000LL,
                            10000000000000000LL,
                            100000000000000000LL,
                            1000000000000000000LL};

bool isNumericType(char t) { return t == 'N' || t == 'F' || t == 'Y' || t == 'I' || t == 'B'; }

// A Num is its scaled integer divided by ten to its scale, so (1250, scale 2) gives 12.5; dates,
// datetimes and logicals give their raw day number, seconds or 0/1, and text and NULL give 0.
double toDouble(const Value& v) {
  switch (v.kind) {
    case Kind::Num:
      return (double)v.i / (double)kPow10[v.scale];
    case Kind::Dbl:
      return v.d;
    case Kind::Date:
    case Kind::DateTime:
    case Kind::Bool:
      return (double)v.i;
    default:
      return 0;
  }
}

// Raising the scale multiplies in 128 bits, so an overflow is seen before narrowing, and more than
// 18 added decimals succeed only for zero. Lowering it divides, which truncates toward zero, then
// moves the quotient by the remainder: 125 from scale 2 to 1 gives q 12, r 5, 2r = 10 >= 10, so
// 13; -125 gives q -12, r -5, so -13. Dropping more than 18 decimals always gives 0.
bool rescale(int64_t value, int from, int to, int64_t* out) {
  if (from == to) {
    *out = value;
    return true;
  }
  if (to > from) {
    int k = to - from;
    if (k > 18) return value == 0 ? (*out = 0, true) : false;
    __int128 r = (__int128)value * kPow10[k];
    if (r > INT64_MAX || r < INT64_MIN) return false;
    *out = (int64_t)r;
    return true;
  }
  int k = from - to;
  if (k > 18) {
    *out = 0;
    return true;
  }
  int64_t p = kPow10[k];
  int64_t q = value / p, r = value % p;
  if (r * 2 >= p)
    q++;
  else if (r * 2 <= -p)
    q--;
  *out = q;
  return true;
}

// Magnitudes whose scaled value would reach about 9.2e18 are refused, which keeps base inside
// int64_t. The absolute value is printed with 30 decimals beyond the scale; the integer part and
// the first `scale` decimals are read as one integer, and only the next digit decides the
// rounding. So the double's binary value rules: 2.675, held slightly below, becomes 267 at scale
// 2. scale must be 0 to 18 for the table lookup.
bool doubleToScaled(double d, int scale, int64_t* out) {
  if (std::isnan(d) || std::isinf(d)) return false;
  if (std::fabs(d) * (double)kPow10[scale] >= 9.2e18) return false;
  // The exact decimal expansion (glibc prints it), rounded half away from zero.
  char more[400];
  int n = snprintf(more, sizeof more, "%.*f", scale + 30, std::fabs(d));
  if (n <= 0 || n >= (int)sizeof more) return false;
  int64_t base = 0;
  int i = 0;
  for (; more[i] != '.'; i++) base = base * 10 + (more[i] - '0');
  for (int k = 1; k <= scale; k++) base = base * 10 + (more[i + k] - '0');
  if (more[i + scale + 1] >= '5') base++;
  *out = d < 0 ? -base : base;
  return true;
}

// Leading blanks and NUL bytes are skipped, then come an optional sign, digits and at most one
// point; the first other byte ends the number, so "12.5kg" reads as 12.5 and "-.5" as (-5, scale
// 1). Once another digit could overflow v, or 18 decimals are taken, further digits are dropped
// without rounding. When that happens before the point, the text from the sign on is reread by
// strtod and a double comes back. A sign or point with no digit returns false.
bool parseDecimal(const char* p, size_t n, Value* out) {
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\0')) i++;
  size_t start = i;
  bool neg = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) {
    neg = p[i] == '-';
    i++;
  }
  int64_t v = 0;
  int scale = 0, digits = 0;
  bool dot = false, full = false, big = false;
  for (; i < n; i++) {
    char c = p[i];
    if (c >= '0' && c <= '9') {
      digits++;
      if (full) {
        if (!dot) big = true;  // the integer part does not fit: take it as a double
        continue;
      }
      if (v > (INT64_MAX - 9) / 10 || (dot && scale >= 18)) {
        full = true;
        if (!dot) big = true;
        continue;
      }
      v = v * 10 + (c - '0');
      if (dot) scale++;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (big) {
    std::string text(p + start, i - start);
    *out = dblValue(strtod(text.c_str(), nullptr));
    return true;
  }
  *out = numValue(neg ? -v : v, scale);
  return true;
}

// Counting years from March puts the leap day last: for January and February a is 1, making them
// months 10 and 11 of the year before. 2000-01-01 gives a 1, yy 6799, mm 10, and 1 + 306 + 2481635
// + 1699 - 67 + 16 - 32045 = 2451545. An invalid date returns 0, the empty date.
int64_t dayNumber(int y, int m, int d) {
  if (!validDate(y, m, d)) return 0;
  int a = (14 - m) / 12;
  int64_t yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// The inverse of dayNumber, splitting the day into 400-year cycles of 146097 days, 4-year cycles
// of 1461 and March-based months; m 10 and 11 become January and February of the next year.
// 2451545 gives b 67, d 99, e 306, m 10, so day 1, month 1, year 2000.
void civilFromDay(int64_t jdn, int* year, int* month, int* day) {
  int64_t a = jdn + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  *day = (int)(e - (153 * m + 2) / 5 + 1);
  *month = (int)(m + 3 - 12 * (m / 10));
  *year = (int)(100 * b + d - 4800 + m / 10);
}

// 2000-01-01, day 2451545, gives (2451546 % 7) + 1 = 7, a Saturday.
int dayOfWeek(int64_t jdn) { return (int)((jdn + 1) % 7) + 1; }

// The common prefix is compared bytewise as unsigned; when it matches, the rest of the longer side
// is compared with blanks. So "AB" equals "AB  ", while "AB\t" against "AB" finds the tab below a
// blank and makes the longer side the smaller.
int compareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  // Pad the shorter with blanks.
  std::string_view longer = a.size() > b.size() ? a : b;
  for (size_t i = n; i < longer.size(); i++) {
    unsigned char ch = (unsigned char)longer[i];
    if (ch != ' ') {
      int r = ch > ' ' ? 1 : -1;
      return a.size() > b.size() ? r : -r;
    }
  }
  return 0;
}

static int cmp64(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Two Nums are brought to the larger scale in 128 bits, exactly: (15, 1) and (150, 2) both become
// 150 and compare equal. A Num against a Dbl goes through doubles, and a date counts as the
// seconds of its midnight when it meets a datetime. Any other pairing returns 0 and sets *mismatch
// when given; it is never cleared here, so the caller starts it false.
int compareValues(const Value& a, const Value& b, bool* mismatch) {
  if (a.kind == Kind::Num && b.kind == Kind::Num) {
    if (a.scale == b.scale) return cmp64(a.i, b.i);
    int s = a.scale > b.scale ? a.scale : b.scale;
    __int128 x = (__int128)a.i * kPow10[s - a.scale];
    __int128 y = (__int128)b.i * kPow10[s - b.scale];
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  bool an = a.kind == Kind::Num || a.kind == Kind::Dbl;
  bool bn = b.kind == Kind::Num || b.kind == Kind::Dbl;
  if (an && bn) {
    double x = toDouble(a), y = toDouble(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.kind == Kind::Str && b.kind == Kind::Str) return compareText(a.str(), b.str());
  if ((a.kind == Kind::Date || a.kind == Kind::DateTime) &&
      (b.kind == Kind::Date || b.kind == Kind::DateTime)) {
    int64_t x = a.kind == Kind::Date ? a.i * 86400 : a.i;
    int64_t y = b.kind == Kind::Date ? b.i * 86400 : b.i;
    return cmp64(x, y);
  }
  if (a.kind == Kind::Bool && b.kind == Kind::Bool) return cmp64(a.i, b.i);
  if (mismatch) *mismatch = true;
  return 0;
}

// The magnitude is taken as unsigned, so INT64_MIN turns positive without overflow. The fraction
// is printed zero-padded to the scale, then its trailing zeros are cut: 1050 at scale 3 gives 1
// and "050", shown as "1.05". A zero fraction leaves no point.
void decimalText(int64_t scaled, int scale, std::string* out) {
  char buf[32];
  bool neg = scaled < 0;
  uint64_t u = neg ? (uint64_t)0 - (uint64_t)scaled : (uint64_t)scaled;
  uint64_t p = (uint64_t)kPow10[scale];
  uint64_t ip = u / p, fp = u % p;
  int n = snprintf(buf, sizeof buf, "%s%llu", neg ? "-" : "", (unsigned long long)ip);
  out->append(buf, n);
  if (scale > 0 && fp != 0) {
    char frac[24];
    int sc = scale < 19 ? scale : 18;
    snprintf(frac, sizeof frac, "%0*llu", sc, (unsigned long long)fp);
    int len = sc;
    while (len > 0 && frac[len - 1] == '0') len--;
    out->push_back('.');
    out->append(frac, len);
  }
  if (neg && ip == 0 && fp == 0) out->erase(out->size() - 2, 1);  // "-0" -> "0"
}

// A Num with no more decimals than asked comes back unchanged, not padded. One with more is
// rounded by rescale, whose downscale always succeeds, so 12.345 to 2 decimals becomes 12.35. A
// Dbl becomes an exact Num when it converts; otherwise it stays a double.
Value roundToDecimals(const Value& v, int decimals) {
  if (v.kind == Kind::Num) {
    if (v.scale <= decimals) return v;
    int64_t r;
    rescale(v.i, v.scale, decimals, &r);
    return numValue(r, decimals);
  }
  if (v.kind == Kind::Dbl) {
    int64_t r;
    if (decimals <= 18 && doubleToScaled(v.d, decimals, &r)) return numValue(r, decimals);
  }
  return v;
}

void valueText(const Value& v, const ColType& t, std::string* out) {
  out->clear();
  char buf[64];
  switch (v.kind) {
    case Kind::Null:
      return;
    case Kind::Str:
      out->assign(v.s, v.len);
      return;
    case Kind::Bool:
      out->push_back(v.i ? '1' : '0');
      return;
    case Kind::Num:
    case Kind::Dbl: {
      int dec = t.decimals;
      if (t.type == 'B' || t.type == 'F') dec = t.decimals;
      if (t.type == 'I') dec = 0;
      if (t.type == 'Y') dec = 4;
      Value r = roundToDecimals(v, dec);
      if (r.kind == Kind::Num) {
        decimalText(r.i, r.scale, out);
        return;
      }
      int n = snprintf(buf, sizeof buf, "%.*g", 15, r.d);
      out->assign(buf, n);
      return;
    }
    case Kind::Date: {
      if (v.i == 0) return;
      int y, m, d;
      civilFromDay(v.i, &y, &m, &d);
      int n = snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      out->assign(buf, n);
      return;
    }
    case Kind::DateTime: {
      if (v.i == 0) return;
      int y, m, d;
      civilFromDay(v.i / 86400, &y, &m, &d);
      int64_t s = v.i % 86400;
      int n = snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, (int)(s / 3600),
                       (int)(s / 60 % 60), (int)(s % 60));
      out->assign(buf, n);
      return;
    }
  }
}

}  // namespace sql
