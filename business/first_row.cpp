/*
 * Finds a field by skipping index - 1 bars from the start of the text, then copies bytes up to the
 * next bar, the first NUL or textSize.
 */
#include "business/first_row.h"

#include <cstring>

size_t firstRowField(const char* text, size_t textSize, int index, char* out, size_t capacity) {
  size_t end = strnlen(text, textSize);
  size_t start = 0;
  // An index of 1 or less skips nothing; running out of bars gives an empty field.
  for (int i = 1; i < index && start < end; ++i) {
    const void* bar = memchr(text + start, '|', end - start);
    start = bar == nullptr ? end : static_cast<size_t>(static_cast<const char*>(bar) - text) + 1;
  }
  const void* bar = memchr(text + start, '|', end - start);
  size_t stop = bar == nullptr ? end : static_cast<size_t>(static_cast<const char*>(bar) - text);
  size_t n = stop - start;
  if (n >= capacity) n = capacity - 1;
  memcpy(out, text + start, n);
  out[n] = '\0';
  return n;
}
