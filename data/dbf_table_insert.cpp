// DbfTable::buildInsert: turns a raw record into an INSERT statement of the SQL dialect, one
// literal per field in descriptor order. Pure text work on the caller's buffers; no I/O.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/dbf_table.h"

namespace {

// Appends to a fixed buffer and remembers whether everything fitted (with room for a NUL).
class Statement {
 public:
  Statement(char* out, size_t capacity) : out_(out), capacity_(capacity) {}
  void put(const char* text, size_t length) {
    if (!fits_ || length >= capacity_ - length_ || capacity_ == 0) {
      fits_ = false;
      return;
    }
    std::memcpy(out_ + length_, text, length);
    length_ += length;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  // Replaces the last character (the "," after the last value) with ")".
  void close() {
    if (fits_ && length_ > 0 && out_[length_ - 1] == ',') length_--;
    put(")");
  }
  int finish() {
    if (!fits_) {
      if (capacity_ > 0) out_[0] = 0;
      return -1;
    }
    out_[length_] = 0;
    return static_cast<int>(length_);
  }

 private:
  char* out_;
  size_t capacity_;
  size_t length_ = 0;
  bool fits_ = true;
};

uint64_t readLe(const char* p, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

// A character value: between single quotes, or double quotes when it holds a single quote,
// or brackets when it holds both. A value holding all three delimiters is a concatenation of
// single-quoted runs and "'" pieces. The dialect has no escapes, so no byte is lost.
void putCharacter(Statement& s, const char* v, size_t len) {
  bool single = std::memchr(v, '\'', len) != nullptr;
  bool dbl = std::memchr(v, '"', len) != nullptr;
  const char* pair = !single                               ? "''"
                     : !dbl                                ? "\"\""
                     : std::memchr(v, ']', len) == nullptr ? "[]"
                                                           : nullptr;
  if (pair != nullptr) {
    s.put(pair, 1);
    s.put(v, len);
    s.put(pair + 1, 1);
    return;
  }
  size_t start = 0;
  for (size_t i = 0; i <= len; i++) {
    if (i < len && v[i] != '\'') continue;
    if (i > start) {
      if (start > 0) s.put("+");
      s.put("'");
      s.put(v + start, i - start);
      s.put("'");
    }
    if (i < len) s.put(i > 0 ? "+\"'\"" : "\"'\"");
    start = i + 1;
  }
}

// Number text as stored: only blanks, digits, signs and a point may stand in a statement.
bool isNumberText(const char* v, size_t len) {
  if (len == 0 || v[len - 1] < '0' || v[len - 1] > '9') return false;
  for (size_t i = 0; i < len; i++) {
    char c = v[i];
    if (!(c == ' ' || c == '.' || c == '+' || c == '-' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void putDate(Statement& s, const char* v, size_t len) {
  if (len != 8) {
    s.put("{  /  /    }");
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "{%.2s/%.2s/%.4s}", v + 4, v + 6, v);
  s.put(text);
}

void putCurrency(Statement& s, const char* raw) {
  int64_t value = static_cast<int64_t>(readLe(raw, 8));
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%04llu", value < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 10000),
                static_cast<unsigned long long>(magnitude % 10000));
  s.put(text);
}

// A double in plain decimal notation (the dialect has no exponents), shortest text that
// reads back as the same value.
void putDouble(Statement& s, const char* raw) {
  uint64_t bits = readLe(raw, 8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  if (!std::isfinite(value)) {
    s.put("0");
    return;
  }
  char text[400];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (r.ec != std::errc()) {
    s.put("0");
    return;
  }
  s.put(text, static_cast<size_t>(r.ptr - text));
}

// A datetime: Julian day number and milliseconds since midnight; day 0 is the empty value.
void putDateTime(Statement& s, const char* raw) {
  int64_t day = static_cast<int32_t>(readLe(raw, 4));
  int64_t ms = static_cast<int32_t>(readLe(raw + 4, 4));
  if (day <= 0) {
    s.put("{/:}");
    return;
  }
  int64_t seconds = ms < 0 ? 0 : (ms + 500) / 1000;
  day += seconds / 86400;
  seconds %= 86400;
  // Julian day number to the Gregorian calendar (Fliegel and Van Flandern).
  int64_t l = day + 68569;
  int64_t n = 4 * l / 146097;
  l -= (146097 * n + 3) / 4;
  int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  int64_t j = 80 * l / 2447;
  int64_t dayOfMonth = l - 2447 * j / 80;
  l = j / 11;
  int64_t month = j + 2 - 12 * l;
  int64_t year = 100 * (n - 49) + i + l;
  char text[64];
  std::snprintf(text, sizeof text, "{^%04lld-%02lld-%02lld %02lld:%02lld:%02lld}",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(dayOfMonth), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  s.put(text);
}

void putValue(Statement& s, const DbfFieldDescriptor& field, const char* raw) {
  // The field's bytes, cut at a NUL, without trailing blanks.
  char work[256];
  std::memcpy(work, raw, field.width);
  size_t len = strnlen(work, field.width);
  while (len > 0 && work[len - 1] == ' ') len--;
  switch (field.type) {
    case 'C':
      putCharacter(s, work, len);
      return;
    case 'N':
    case 'F':
      if (isNumberText(work, len))
        s.put(work, len);
      else
        s.put("0");
      return;
    case 'D':
      putDate(s, work, len);
      return;
    case 'L':
      // ".T. " or ".F. " cut to len + 3: a blank logical has no trailing blank.
      s.put(work[0] == 'T' && len > 0 ? ".T. " : ".F. ", len + 3 < 4 ? len + 3 : 4);
      return;
  }
  if (field.type == 'I' && field.width == 4) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(readLe(raw, 4)));
    s.put(text);
  } else if (field.type == 'B' && field.width == 8) {
    putDouble(s, raw);
  } else if (field.type == 'Y' && field.width == 8) {
    putCurrency(s, raw);
  } else if (field.type == 'T' && field.width == 8) {
    putDateTime(s, raw);
  } else {
    s.put("''");
  }
}

}  // namespace

int DbfTable::buildInsert(char* out, size_t capacity, const char* record, const char* table) {
  Statement s(out, capacity);
  if (fields == nullptr || record == nullptr || table == nullptr) {
    if (capacity > 0) out[0] = 0;
    return -1;
  }
  s.put("INSERT INTO ");
  s.put(table);
  s.put(" VALUES (");
  for (uint32_t i = 0; i < fieldCount; i++) {
    // _NullFlags and other system fields are no column of the table: they take no value.
    if (fields[i].type == '0') continue;
    putValue(s, fields[i], record + fields[i].displacement);
    s.put(",");
  }
  s.close();
  return s.finish();
}
