// String functions: bytes counted, GBK double-byte characters kept whole by UPPER and LOWER.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sql/diag.h"
#include "sql/function_impl.h"
#include "sql/table.h"

namespace sql {
namespace fn {

namespace {

// A byte from 0x81 to 0xFE opens a GBK double-byte character, and caseMap copies the byte that
// follows it unchanged, whatever that byte is.
bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

Value caseMap(const Value& v, bool upper, Arena* a) {
  std::string_view s = sv(v);
  char* p = a->alloc(s.size() + 1);
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = (unsigned char)s[i];
    // The pair is kept only when a second byte exists. A lead byte at the very end is copied as a
    // single byte, unchanged because it is not a letter. Example: 0xB0 'a' 'a' under UPPER gives
    // 0xB0 'a' 'A'.
    if (isLead(c) && i + 1 < s.size()) {
      p[i] = (char)c;
      p[i + 1] = s[i + 1];
      i++;
      continue;
    }
    // Only ASCII letters change, by 32 between cases; every other byte is copied as it is.
    if (upper && c >= 'a' && c <= 'z')
      c -= 32;
    else if (!upper && c >= 'A' && c <= 'Z')
      c += 32;
    p[i] = (char)c;
  }
  // No byte is added or dropped, so the result has the input's length.
  return strValue(p, s.size());
}

// Leading blanks and tabs are skipped. Text that parseDecimal rejects gives the number 0 with
// scale 0.
Value vfpVal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  Value v;
  if (!parseDecimal(s.data() + i, s.size() - i, &v)) return numValue(0, 0);
  return v;
}

// mode 0 pads on the right, 1 on the left and 2 on both sides. The result is n bytes, and a
// negative n gives empty text.
Value padded(Arena* a, std::string_view s, int n, char fill, int mode) {
  if (n < 0) n = 0;
  char* p = a->alloc(n + 1);
  if ((int)s.size() >= n) {
    // PADL cuts from the left side in the language; PADR and PADC keep the start.
    memcpy(p, s.data(), n);
    return strValue(p, n);
  }
  int extra = n - (int)s.size();
  // In centred padding the odd extra byte goes to the right: "ab" padded to 5 has extra 3 and left
  // 1, giving " ab  ".
  int left = mode == 0 ? 0 : (mode == 1 ? extra : extra / 2);
  memset(p, fill, n);
  memcpy(p + left, s.data(), s.size());
  return strValue(p, n);
}

}  // namespace

Value textFunction(int id, int argc, const Value* a, Arena* arena, bool* known) {
  (void)argc;
  (void)arena;
  *known = true;
  switch (id) {
    case fALLTRIM:
      return strValue(trimLeft(trimRight(sv(a[0]))).data(), trimLeft(trimRight(sv(a[0]))).size());
    case fLTRIM: {
      auto s = trimLeft(sv(a[0]));
      return strValue(s.data(), s.size());
    }
    case fRTRIM:
    case fTRIM: {
      auto s = trimRight(sv(a[0]));
      return strValue(s.data(), s.size());
    }
    case fUPPER:
      return caseMap(a[0], true, arena);
    case fLOWER:
      return caseMap(a[0], false, arena);
    case fASC: {
      auto s = sv(a[0]);
      // ASC gives the first byte as 0 to 255, or 0 for empty text. For a double-byte character it
      // gives the lead byte.
      return numValue(s.empty() ? 0 : (unsigned char)s[0], 0);
    }
    case fAT: {
      auto needle = sv(a[0]), hay = sv(a[1]);
      // The optional third argument picks which occurrence to find. Positions start at 1 and 0
      // means not found. Example: AT("a","banana",2) passes 1, then returns 4.
      int occ = argc > 2 ? argInt(a[2]) : 1;
      if (needle.empty() || occ < 1) return numValue(0, 0);
      size_t from = 0;
      for (;;) {
        size_t p = hay.find(needle, from);
        if (p == std::string_view::npos) return numValue(0, 0);
        if (--occ == 0) return numValue((int64_t)p + 1, 0);
        // The search resumes one byte past each match, so overlapping matches count:
        // AT("aa","aaa",2) is 2.
        from = p + 1;
      }
    }
    case fLEN:
      // LEN counts bytes, so each GBK character adds 2.
      return numValue(sv(a[0]).size(), 0);
    case fISALPHA: {
      auto s = sv(a[0]);
      unsigned char c = s.empty() ? 0 : (unsigned char)s[0];
      return boolValue((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    }
    case fISDIGIT: {
      auto s = sv(a[0]);
      return boolValue(!s.empty() && s[0] >= '0' && s[0] <= '9');
    }
    case fCHR: {
      int n = argInt(a[0]);
      if (n < 0 || n > 255) badArg();
      char* p = arena->alloc(1);
      *p = (char)n;
      return strValue(p, 1);
    }
    case fLEFT: {
      auto s = sv(a[0]);
      int n = std::max(argInt(a[1]), 0);
      return strValue(s.data(), std::min((size_t)n, s.size()));
    }
    case fRIGHT: {
      auto s = sv(a[0]);
      // The count is clamped to the range from 0 to the length, so the slice never starts before
      // the text.
      size_t n = std::min((size_t)std::max(argInt(a[1]), 0), s.size());
      return strValue(s.data() + s.size() - n, n);
    }
    case fPADL:
    case fPADR:
    case fPADC: {
      std::string_view s;
      std::string tmp;
      if (a[0].kind == Kind::Str)
        s = a[0].str();
      else {
        // A value that is not text is first rendered as a 20-wide numeric column, with a number's
        // own scale or else 2 decimals.
        valueText(a[0], ColType{'N', 20, a[0].kind == Kind::Num ? a[0].scale : 2}, &tmp);
        s = tmp;
      }
      char fill = argc > 2 && a[2].kind == Kind::Str && a[2].len > 0 ? a[2].s[0] : ' ';
      // When the text is longer than n, PADL keeps its rightmost n bytes: PADL("abcdef",3) gives
      // "def", which padded() then copies whole.
      if (id == fPADL && (int)s.size() > argInt(a[1])) s = s.substr(s.size() - argInt(a[1]));
      return padded(arena, s, argInt(a[1]), fill, id == fPADR ? 0 : (id == fPADL ? 1 : 2));
    }
    case fSPACE: {
      int n = argInt(a[0]);
      if (n < 0 || n > 16777184) badArg();
      char* p = arena->alloc(n + 1);
      memset(p, ' ', n);
      return strValue(p, n);
    }
    case fSTR: {
      double x = toDouble(a[0]);
      if (a[0].kind != Kind::Num && a[0].kind != Kind::Dbl) throwMismatch();
      int w = argc > 1 ? argInt(a[1]) : 10, d = argc > 2 ? argInt(a[2]) : 0;
      if (w < 1 || w > 255 || d < 0) badArg();
      std::string out;
      // Decimals are tried from d, capped at w-2, down to 0. The first rendering that fits in w
      // wins and is right-aligned; 3.14159 at width 4 with 2 decimals gives "3.14".
      for (int dd = std::min(d, w - 2 > 0 ? w - 2 : 0); dd >= 0; dd--) {
        Value r = roundToDecimals(a[0], dd);
        char buf[400];
        if (r.kind == Kind::Num) {
          std::string t;
          decimalText(r.i, r.scale, &t);
          size_t dot = t.find('.');
          int have = dot == std::string::npos ? 0 : (int)(t.size() - dot - 1);
          if (dd > 0 && dot == std::string::npos) t += '.';
          for (int k = have; k < dd; k++) t += '0';
          snprintf(buf, sizeof buf, "%s", t.c_str());
        } else {
          snprintf(buf, sizeof buf, "%.*f", dd, x);
        }
        if ((int)strlen(buf) <= w) {
          out.assign(w - strlen(buf), ' ');
          out += buf;
          break;
        }
      }
      // When even 0 decimals overflow, the result is w asterisks.
      if (out.empty()) out.assign(w, '*');
      return text(arena, out);
    }
    case fSTRTRAN: {
      auto s = sv(a[0]), from = sv(a[1]);
      std::string_view to = argc > 2 ? sv(a[2]) : std::string_view();
      // An empty search string returns the first argument as it is. With no third argument, every
      // match is removed.
      if (from.empty()) return a[0];
      std::string out;
      size_t i = 0;
      while (i < s.size()) {
        size_t p = s.find(from, i);
        if (p == std::string_view::npos) {
          out.append(s.substr(i));
          break;
        }
        out.append(s.substr(i, p - i));
        out.append(to);
        // Scanning restarts after each replaced match, so matches never overlap:
        // STRTRAN("aaa","aa","b") gives "ba".
        i = p + from.size();
      }
      return text(arena, out);
    }
    case fSTUFF: {
      auto s = sv(a[0]);
      int start = argInt(a[1]), n = argInt(a[2]);
      auto repl = sv(a[3]);
      if (start < 1) start = 1;
      if (n < 0) n = 0;
      // A start below 1 counts as 1, and both ends clamp to the length, so a start past the end
      // appends. Example: STUFF("abcd",2,2,"X") gives "aXd".
      size_t st = std::min((size_t)start - 1, s.size());
      size_t end = std::min(st + n, s.size());
      std::string out(s.substr(0, st));
      out.append(repl);
      out.append(s.substr(end));
      return text(arena, out);
    }
    case fSUBSTR: {
      auto s = sv(a[0]);
      int start = argInt(a[1]);
      // A start outside 1 to length gives empty text. A negative count counts as 0, and the count
      // is cut to what remains.
      if (start < 1 || (size_t)start > s.size()) return strValue("", 0);
      size_t rest = s.size() - (start - 1);
      size_t n = argc > 2 ? (size_t)std::max(argInt(a[2]), 0) : rest;
      return strValue(s.data() + start - 1, std::min(n, rest));
    }
    case fVAL:
      return vfpVal(sv(a[0]));

    default:
      *known = false;
      return Value();
  }
}

}  // namespace fn
}  // namespace sql
