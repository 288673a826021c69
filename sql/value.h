// Values of the SQL engine: exact decimals (a scaled 64-bit integer with its count of
// decimals) for N, F, Y columns and decimal literals, doubles for division, averages, B columns
// and math functions, dates as day numbers, logicals, byte strings and NULL. A Value does not
// own string bytes: they live in a table record, a statement's arena or a result set.
//
// Also here: the column types the binder fixes (type letter, width, decimals), the comparison
// rules of the dialect (blank padding for text, exact decimals) and the text forms of values.
//
// Thread safety: plain data and pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sql {

enum class Kind : uint8_t { Null, Num, Dbl, Str, Date, DateTime, Bool };

struct Value {
  Kind kind = Kind::Null;
  int8_t scale = 0;  // Num: decimals of i
  uint32_t len = 0;  // Str: byte count
  union {
    int64_t i = 0;  // Num scaled, Date day number (0 empty), DateTime seconds (0 empty), Bool
    double d;
    const char* s;
  };
  bool isNull() const { return kind == Kind::Null; }
  std::string_view str() const { return std::string_view(s, len); }
};

inline Value nullValue() { return Value(); }
inline Value numValue(int64_t scaled, int scale) {
  Value v;
  v.kind = Kind::Num;
  v.i = scaled;
  v.scale = (int8_t)scale;
  return v;
}
inline Value dblValue(double d) {
  Value v;
  v.kind = Kind::Dbl;
  v.d = d;
  return v;
}
inline Value strValue(const char* s, size_t n) {
  Value v;
  v.kind = Kind::Str;
  v.s = s;
  v.len = (uint32_t)n;
  return v;
}
inline Value boolValue(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.i = b ? 1 : 0;
  return v;
}
inline Value dateValue(int64_t day) {
  Value v;
  v.kind = Kind::Date;
  v.i = day;
  return v;
}
inline Value dateTimeValue(int64_t secs) {
  Value v;
  v.kind = Kind::DateTime;
  v.i = secs;
  return v;
}

// A result or field type: letter C N F D L I B Y T M, width and decimals.
struct ColType {
  char type = 'C';
  int width = 1;
  int decimals = 0;
};

bool isNumericType(char t);  // N F Y I B

extern const int64_t kPow10[19];

// Numbers.
double toDouble(const Value& v);
// Rescales an exact number; rounds half away from zero when decimals are dropped. false on
// overflow.
bool rescale(int64_t value, int from, int to, int64_t* out);
// Converts a double to an exact number of the given scale (rounded half away from zero).
bool doubleToScaled(double d, int scale, int64_t* out);
// Parses decimal text ("  12.50", "-.5") into an exact number; false when it holds no number.
bool parseDecimal(const char* p, size_t n, Value* out);

// The common text of a numeric field ("  -12.50", blanks before, exactly `decimals` digits
// after the point) as a scaled integer; false for anything else.
inline bool fieldDigits(const char* p, int width, int decimals, int64_t* out) {
  int i = 0;
  while (i < width && p[i] == ' ') i++;
  if (i == width) {
    *out = 0;
    return true;
  }
  bool neg = false;
  if (p[i] == '-') {
    neg = true;
    i++;
  }
  int64_t v = 0;
  int digits = 0;
  for (; i < width && p[i] >= '0' && p[i] <= '9'; i++, digits++) v = v * 10 + (p[i] - '0');
  if (decimals > 0) {
    if (i >= width || p[i] != '.') return false;
    i++;
    for (int k = 0; k < decimals; k++, i++) {
      if (i >= width || p[i] < '0' || p[i] > '9') return false;
      v = v * 10 + (p[i] - '0');
    }
    digits += decimals;
  }
  if (i != width || digits == 0 || digits > 18) return false;
  *out = neg ? -v : v;
  return true;
}

// Dates: day numbers are Julian day numbers, 0 the empty date.
int64_t dayNumber(int year, int month, int day);  // 0 when invalid
// True when the three name a real day, one that dayNumber gives a number for.
inline bool validDate(int y, int m, int d) {
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  if (d <= mdays[m - 1]) return true;
  return m == 2 && d == 29 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0);
}
void civilFromDay(int64_t day, int* year, int* month, int* day_);
int dayOfWeek(int64_t day);  // 1 = Sunday ... 7 = Saturday (DOW())

// Comparison by the dialect's rules. Both non-null; types compatible (else result 0 and
// *mismatch set). Text: shorter side padded with blanks, byte order.
int compareValues(const Value& a, const Value& b, bool* mismatch);
int compareText(std::string_view a, std::string_view b);

// Text as SQLGetData delivers it for SQL_C_CHAR, for a column of type t. NULL gives "".
void valueText(const Value& v, const ColType& t, std::string* out);
// Shortest decimal text of an exact number ("12.5", "-0.25", "0").
void decimalText(int64_t scaled, int scale, std::string* out);

// Rounds a value to a column's decimals for display and storage.
Value roundToDecimals(const Value& v, int decimals);

}  // namespace sql
