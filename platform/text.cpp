/*
 * Converts text between character sets with iconv and cuts GBK text to a byte limit without
 * splitting a double-byte character. convertText feeds the input through a 1024-byte buffer,
 * appending each filled chunk to the output.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>

namespace platform {

namespace {
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
}  // namespace

int convertText(const char* to, const char* from, const std::string& in, std::string* out,
                bool lenient) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  out->clear();
  char* next = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[1024];
  int result = 0;
  while (left > 0) {
    char* put = buffer;
    size_t room = sizeof buffer;
    // iconv advances next and left past the consumed input and put past the produced output, so
    // whatever it wrote is appended before its result is checked.
    size_t done = iconv(cd, &next, &left, &put, &room);
    out->append(buffer, static_cast<size_t>(put - buffer));
    // E2BIG only means the buffer filled up, so the loop goes round again with an empty buffer; a
    // successful call leaves left at 0 and ends the loop.
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (!lenient) {
      result = -1;
      break;
    }
    out->append(kReplacement);
    // In lenient mode exactly one input byte is skipped; an incomplete sequence at the end of the
    // input is handled the same way, one byte at a time.
    ++next;
    --left;
    // Resets the conversion state so the bytes after the skipped one start fresh.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return result;
}

size_t gbkPrefixLength(const char* text, size_t limit) {
  size_t at = 0;
  while (text[at] != '\0') {
    unsigned char byte = static_cast<unsigned char>(text[at]);
    // A lead byte just before the terminating NUL counts as one byte. Example: "A\x81\x40B" with
    // limit 2 takes A (at 1), then 1 + 2 > 2 stops the walk, so it returns 1.
    size_t width = (byte >= 0x81 && byte <= 0xFE && text[at + 1] != '\0') ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return at;
}

}  // namespace platform
