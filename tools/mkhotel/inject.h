// The kinds of inconsistency `mkhotel --inject` can plant in the demo hotel: one per
// consistency check of the audit, named in check order (kind n is found by check n).
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace mkhotel {

const int kInjectKinds = 23;

// The name of kind n (1..23), or nullptr.
const char* injectName(int kind);

// Adds the kinds named in text ("NAME[,NAME...]") to *mask, bit n-1 for kind n; a name given
// twice counts once. Returns 0, or -1 (mask unchanged) when a name is empty or unknown.
int parseInjectNames(const char* text, uint32_t* mask);

// Every name, ", "-separated, in kind order (for messages).
std::string injectNameList();

}  // namespace mkhotel
