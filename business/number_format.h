// Amounts as text the way the hotel's front-ends have always received them: fixed-point with
// the exact decimal expansion of the double rounded half away from zero (0.25 -> "0.3";
// 0.35, held as 0.34999..., -> "0.3"), right-aligned in a field of at least `width`
// characters like printf's "%W.Df". Any thread may call it.
#pragma once

#include <cstddef>

// Writes the text into out (NUL-terminated, cut to capacity - 1). Returns its length.
int formatAmount(char* out, size_t capacity, double value, int width, int decimals);
