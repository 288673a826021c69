// GBK <-> UTF-8 through the platform's text conversion.
#include "tools/hotelcli/text.h"

#include "platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Matches any of four spellings as a substring, e.g. "zh_CN.UTF-8" matches, while "zh_CN.GBK" does
// not.
bool namesUtf8(const char* value) {
  if (value == nullptr) return false;
  return strstr(value, "UTF-8") || strstr(value, "utf-8") || strstr(value, "UTF8") ||
         strstr(value, "utf8");
}

bool isValidUtf8(const std::string& text) {
  std::string ignored;
  // Only the result matters, and the converted text is thrown away.
  return platform::convertText("UTF-16LE", "UTF-8", text, &ignored, false) == 0;
}

}  // namespace

std::string gbkToUtf8(const std::string& gbk) {
  std::string out;
  platform::convertText("UTF-8", "GBK", gbk, &out, true);
  return out;
}

int utf8ToGbk(const std::string& utf8, std::string* gbk) {
  return platform::convertText("GBK", "UTF-8", utf8, gbk, false);
}

bool terminalIsUtf8() {
  // Cached after the first call, so later changes to the environment are not seen.
  static int answer = -1;
  if (answer < 0) {
    const char* locale = nullptr;
    // Takes the first variable that is set and not empty. If none is, locale is left null or
    // empty, and the terminal is treated as not UTF-8.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      locale = getenv(name);
      if (locale != nullptr && *locale != '\0') break;
    }
    answer = namesUtf8(locale) ? 1 : 0;
  }
  return answer == 1;
}

std::string forTerminal(const std::string& gbk) { return terminalIsUtf8() ? gbkToUtf8(gbk) : gbk; }

int argumentToGbk(const char* argument, std::string* gbk) {
  std::string text(argument);
  // Kept byte for byte and counted as success when the terminal is not UTF-8 or the argument does
  // not parse as UTF-8.
  if (!terminalIsUtf8() || !isValidUtf8(text)) {
    *gbk = text;
    return 0;
  }
  return utf8ToGbk(text, gbk);
}

size_t displayWidth(const std::string& gbk) {
  size_t width = 0;
  for (size_t i = 0; i < gbk.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(gbk[i]);
    // A lead byte at the very end has no trail byte and counts as one column. For example, "A"
    // followed by one double-byte character gives 3.
    if (byte >= 0x81 && byte <= 0xFE && i + 1 < gbk.size()) {
      ++i;  // a double-byte character
      width += 2;
    } else {
      width += 1;
    }
  }
  return width;
}

std::string fieldText(const char* bytes, size_t size) {
  return std::string(bytes, strnlen(bytes, size));
}

std::string jsonQuoted(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
