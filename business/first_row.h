// Picks values out of the first-row text that a query leaves in a record ("v1|v2|...|").
// Business operations read their lookups this way. Any thread may call it.
#pragma once

#include <cstddef>

// Copies field `index` (counted from 1) into out, at most capacity - 1 bytes, NUL-terminated.
// A missing field gives an empty text. Returns the length copied.
size_t firstRowField(const char* text, size_t textSize, int index, char* out, size_t capacity);
