// Texts between the wire and the terminal: every text on the wire is GBK (code page 936);
// terminals and JSON output are UTF-8. Converts with iconv; bytes that do not convert show as
// U+FFFD rather than stopping the output.
//
// Stateless apart from the locale read once; single-threaded like the rest of hotelcli.
#pragma once

#include <cstddef>
#include <string>

// GBK bytes as UTF-8; an invalid or incomplete GBK sequence becomes U+FFFD.
std::string gbkToUtf8(const std::string& gbk);

// UTF-8 text as GBK. Returns 0, or -1 when the text is not valid UTF-8 or holds a character
// that GBK cannot represent (*gbk is then unspecified).
int utf8ToGbk(const std::string& utf8, std::string* gbk);

// True when the locale (LC_ALL, else LC_CTYPE, else LANG) names UTF-8.
bool terminalIsUtf8();

// A GBK text for the terminal: converted on a UTF-8 terminal, unchanged otherwise.
std::string forTerminal(const std::string& gbk);

// A command-line argument for the wire. On a UTF-8 terminal a valid UTF-8 argument is
// converted to GBK; an argument that is not UTF-8 is taken to be GBK already and kept.
// Returns 0, or -1 when a UTF-8 argument holds a character GBK lacks.
int argumentToGbk(const char* argument, std::string* gbk);

// Columns a GBK text takes on a terminal: one per single-byte character, two per double-byte
// character (lead byte 0x81-0xFE with its trail byte).
size_t displayWidth(const std::string& gbk);

// The GBK bytes of a fixed field up to its first NUL (at most size bytes).
std::string fieldText(const char* bytes, size_t size);

// Text between double quotes for JSON: quotes, backslashes and control characters escaped.
std::string jsonQuoted(const std::string& utf8);
