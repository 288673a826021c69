// Text conversion between character sets (GBK, UTF-8, UTF-16LE ...), for the places where the
// service's GBK text meets a UTF-8 terminal or journal, and the cut of GBK text to a byte
// limit. Any thread may call these functions.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Converts `in` from character set `from` to `to` into *out. With lenient set, a byte that
// does not convert becomes U+FFFD (in UTF-8) and the conversion goes on after it; otherwise the
// conversion fails. Returns 0, or -1 when it failed or the character sets are unknown.
int convertText(const char* to, const char* from, const std::string& in, std::string* out,
                bool lenient);

// Length of the longest prefix of the NUL-terminated GBK text of at most limit bytes that
// never parts a double-byte character (a lead byte 0x81-0xFE and the byte after it).
size_t gbkPrefixLength(const char* text, size_t limit);

}  // namespace platform
