#include "business/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Enough fractional digits for the exact expansion of any double.
const int kExactDigits = 1100;

// Adds one unit in the last place of a run of decimal digits (and a point), carrying left.
// Returns true when the carry ran out of the leftmost digit.
bool incrementDigits(std::string* digits) {
  for (size_t i = digits->size(); i-- > 0;) {
    char& c = (*digits)[i];
    if (c == '.') continue;
    if (c != '9') {
      ++c;
      return false;
    }
    c = '0';
  }
  return true;
}

}  // namespace

int formatAmount(char* out, size_t capacity, double value, int width, int decimals) {
  if (capacity == 0) return 0;
  if (!std::isfinite(value)) return snprintf(out, capacity, "%*f", width, value);
  bool negative = std::signbit(value);
  static thread_local char exact[kExactDigits + 400];
  snprintf(exact, sizeof exact, "%.*f", kExactDigits, std::fabs(value));
  const char* point = strchr(exact, '.');
  size_t keep = static_cast<size_t>(point - exact) + (decimals > 0 ? 1 + decimals : 0);
  std::string digits(exact, keep);
  char next = point[1 + decimals];
  if (next >= '5' && incrementDigits(&digits)) digits.insert(digits.begin(), '1');
  std::string text = (negative ? "-" : "") + digits;
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  size_t n = text.size() < capacity ? text.size() : capacity - 1;
  memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}
