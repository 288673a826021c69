// Scalar functions: name table, result types and evaluation.
#include "sql/functions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sql/diag.h"
#include "sql/lexer.h"
#include "sql/table.h"

namespace sql {

namespace {

enum Fn {
  fABS, fALLTRIM, fASC, fAT, fBETWEEN, fCEILING, fCHR, fCTOD, fDATE, fDATETIME, fDAY, fDOW,
  fDTOC, fDTOS, fEMPTY, fFLOOR, fGOMONTH, fIIF, fINLIST, fINT, fISALPHA, fISDIGIT, fISNULL,
  fLEFT, fLEN, fLOWER, fLTRIM, fMAX, fMIN, fMOD, fMONTH, fNVL, fPADC, fPADL, fPADR, fRIGHT,
  fROUND, fRTRIM, fSPACE, fSTR, fSTRTRAN, fSTUFF, fSUBSTR, fTIME, fTRIM, fUPPER, fVAL, fYEAR,
  fSIGN, fSQRT, fISBLANK, fTTOD, fCOUNT_
};

struct FnEntry { const char* name; int id; int minArgs, maxArgs; };
const FnEntry kFunctions[] = {
  {"ABS", fABS, 1, 1}, {"ALLTRIM", fALLTRIM, 1, 1}, {"ASC", fASC, 1, 1}, {"AT", fAT, 2, 3},
  {"BETWEEN", fBETWEEN, 3, 3}, {"CEILING", fCEILING, 1, 1}, {"CHR", fCHR, 1, 1},
  {"CTOD", fCTOD, 1, 1}, {"DATE", fDATE, 0, 3}, {"DATETIME", fDATETIME, 0, 6}, {"DAY", fDAY, 1, 1},
  {"DOW", fDOW, 1, 2}, {"DTOC", fDTOC, 1, 2}, {"DTOS", fDTOS, 1, 1}, {"EMPTY", fEMPTY, 1, 1},
  {"FLOOR", fFLOOR, 1, 1}, {"GOMONTH", fGOMONTH, 2, 2}, {"IIF", fIIF, 3, 3},
  {"INLIST", fINLIST, 2, 255}, {"INT", fINT, 1, 1}, {"ISALPHA", fISALPHA, 1, 1},
  {"ISDIGIT", fISDIGIT, 1, 1}, {"ISNULL", fISNULL, 1, 1}, {"LEFT", fLEFT, 2, 2},
  {"LEN", fLEN, 1, 1}, {"LOWER", fLOWER, 1, 1}, {"LTRIM", fLTRIM, 1, 1}, {"MAX", fMAX, 2, 255},
  {"MIN", fMIN, 2, 255}, {"MOD", fMOD, 2, 2}, {"MONTH", fMONTH, 1, 1}, {"NVL", fNVL, 2, 2},
  {"PADC", fPADC, 2, 3}, {"PADL", fPADL, 2, 3}, {"PADR", fPADR, 2, 3}, {"RIGHT", fRIGHT, 2, 2},
  {"ROUND", fROUND, 2, 2}, {"RTRIM", fRTRIM, 1, 1}, {"SPACE", fSPACE, 1, 1}, {"STR", fSTR, 1, 3},
  {"STRTRAN", fSTRTRAN, 2, 3}, {"STUFF", fSTUFF, 4, 4}, {"SUBSTR", fSUBSTR, 2, 3},
  {"TIME", fTIME, 0, 1}, {"TRIM", fTRIM, 1, 1}, {"UPPER", fUPPER, 1, 1}, {"VAL", fVAL, 1, 1},
  {"YEAR", fYEAR, 1, 1}, {"SIGN", fSIGN, 1, 1}, {"SQRT", fSQRT, 1, 1}, {"ISBLANK", fISBLANK, 1, 1},
  {"TTOD", fTTOD, 1, 1},
};
const int kFnCount = sizeof(kFunctions) / sizeof(kFunctions[0]);

const FnEntry* entry(int id) {
  for (const FnEntry& e : kFunctions)
    if (e.id == id) return &e;
  return nullptr;
}

[[noreturn]] void badArg() { throwError("22023", kErrBadArgument, "Function argument value, type, or count is invalid."); }

bool isNum(char t) { return isNumericType(t); }

int argInt(const Value& v) {
  if (v.kind == Kind::Num) {
    int64_t r;
    rescale(v.i, v.scale, 0, &r);
    return (int)r;
  }
  if (v.kind == Kind::Dbl) return (int)std::llround(v.d);
  badArg();
}

Value text(Arena* a, const std::string& s) { return strValue(a->copy(s.data(), s.size()), s.size()); }

std::string_view sv(const Value& v) {
  if (v.kind != Kind::Str) throwMismatch();
  return v.str();
}

bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

Value caseMap(const Value& v, bool upper, Arena* a) {
  std::string_view s = sv(v);
  char* p = a->alloc(s.size() + 1);
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = (unsigned char)s[i];
    if (isLead(c) && i + 1 < s.size()) {
      p[i] = (char)c;
      p[i + 1] = s[i + 1];
      i++;
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') c -= 32;
    else if (!upper && c >= 'A' && c <= 'Z') c += 32;
    p[i] = (char)c;
  }
  return strValue(p, s.size());
}

std::string_view trimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) n--;
  return s.substr(0, n);
}
std::string_view trimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') i++;
  return s.substr(i);
}

int64_t dayOf(const Value& v) {
  if (v.kind == Kind::Date) return v.i;
  if (v.kind == Kind::DateTime) return v.i / 86400;
  throwMismatch();
}

// {MM/DD/YYYY} text (SET DATE AMERICAN, century on); empty or invalid gives 0.
int64_t parseAmericanDate(std::string_view s) {
  int parts[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, k = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (k > 2) return 0;
      parts[k] = parts[k] * 10 + (c - '0');
      digits[k]++;
    } else if (c == '/' || c == '-' || c == '.') {
      k++;
    } else if (c != ' ') {
      return 0;
    }
  }
  if (digits[0] == 0 && digits[1] == 0 && digits[2] == 0) return 0;
  int y = parts[2];
  if (digits[2] <= 2) y += y < 50 ? 2000 : 1900;
  return dayNumber(y, parts[0], parts[1]);
}

std::string dtoc(int64_t day) {
  if (day == 0) return "  /  /    ";
  int y, m, d;
  civilFromDay(day, &y, &m, &d);
  char buf[16];
  snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, d, y);
  return buf;
}

Value numberResult(double d) { return dblValue(d); }

Value vfpVal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  Value v;
  if (!parseDecimal(s.data() + i, s.size() - i, &v)) return numValue(0, 0);
  return v;
}

Value strFn(const Value& x, int width, int dec) {
  (void)x; (void)width; (void)dec;
  return Value();
}

Value padded(Arena* a, std::string_view s, int n, char fill, int mode) {
  if (n < 0) n = 0;
  char* p = a->alloc(n + 1);
  if ((int)s.size() >= n) {
    // PADL cuts from the left side in the language; PADR and PADC keep the start.
    memcpy(p, s.data(), n);
    return strValue(p, n);
  }
  int extra = n - (int)s.size();
  int left = mode == 0 ? 0 : (mode == 1 ? extra : extra / 2);
  memset(p, fill, n);
  memcpy(p + left, s.data(), s.size());
  return strValue(p, n);
}

}  // namespace

int functionIdIif() { return fIIF; }
int functionIdNvl() { return fNVL; }

int functionId(std::string_view name) {
  for (const FnEntry& e : kFunctions)
    if (name == e.name) return e.id;
  for (const FnEntry& e : kFunctions)
    if (wordMatches(name, e.name)) return e.id;
  return -1;
}

ColType functionType(int id, int argc, const ColType* t, const Value* c) {
  const FnEntry* e = entry(id);
  if (!e || argc < e->minArgs || argc > e->maxArgs) badArg();
  auto constInt = [&](int i, int dflt) {
    if (i < argc && (c[i].kind == Kind::Num || c[i].kind == Kind::Dbl)) return argInt(c[i]);
    return dflt;
  };
  auto wider = [&](const ColType& a, const ColType& b) {
    ColType r = a;
    if (a.type == '0') return b;
    if (isNum(a.type) && isNum(b.type)) {
      int ip = std::max(a.width - a.decimals, b.width - b.decimals);
      r.decimals = std::max(a.decimals, b.decimals);
      r.width = ip + r.decimals;
      r.type = (a.type == 'B' || b.type == 'B') ? 'B' : 'N';
      if (r.type == 'N' && (a.type != 'N' || b.type != 'N')) r.width = std::max(r.width, 20);
    } else if (a.type == b.type) {
      r.width = std::max(a.width, b.width);
    }
    return r;
  };
  switch (id) {
    case fABS: case fCEILING: case fFLOOR: case fINT: {
      ColType r = t[0];
      if (!isNum(r.type)) r = ColType{'N', 10, 0};
      if (id != fABS) r.decimals = 0;
      if (r.type == 'B' && id != fABS) r = ColType{'N', 20, 0};
      return r;
    }
    case fSIGN: return ColType{'N', 2, 0};
    case fSQRT: return ColType{'B', 8, 2};
    case fMOD: {
      ColType r = wider(t[0], t[1]);
      if (!isNum(r.type)) r = ColType{'N', 10, 0};
      return r;
    }
    case fROUND: {
      int d = constInt(1, 2);
      ColType r{'N', std::max(t[0].width, 10), d < 0 ? 0 : d};
      if (r.width < r.decimals + 2) r.width = r.decimals + 2;
      return r;
    }
    case fALLTRIM: case fLTRIM: case fRTRIM: case fTRIM: case fUPPER: case fLOWER:
    case fSTRTRAN: case fSTUFF:
      return ColType{'C', std::max(t[0].width, 1), 0};
    case fASC: return ColType{'N', 3, 0};
    case fAT: case fLEN: return ColType{'N', 10, 0};
    case fDAY: case fMONTH: return ColType{'N', 2, 0};
    case fYEAR: return ColType{'N', 4, 0};
    case fDOW: return ColType{'N', 1, 0};
    case fBETWEEN: case fEMPTY: case fINLIST: case fISALPHA: case fISDIGIT: case fISNULL:
    case fISBLANK:
      return ColType{'L', 1, 0};
    case fCHR: return ColType{'C', 1, 0};
    case fCTOD: case fDATE: case fGOMONTH: case fTTOD: return ColType{'D', 8, 0};
    case fDATETIME: return ColType{'T', 8, 0};
    case fDTOC: return ColType{'C', 10, 0};
    case fDTOS: return ColType{'C', 8, 0};
    case fTIME: return ColType{'C', 8, 0};
    case fIIF: return wider(t[1], t[2]);
    case fNVL: return wider(t[0], t[1]);
    case fMAX: case fMIN: {
      ColType r = t[0];
      for (int i = 1; i < argc; i++) r = wider(r, t[i]);
      return r;
    }
    case fLEFT: case fRIGHT: return ColType{'C', std::max(constInt(1, t[0].width), 0), 0};
    case fPADC: case fPADL: case fPADR: return ColType{'C', std::max(constInt(1, t[0].width), 0), 0};
    case fSPACE: return ColType{'C', std::max(constInt(0, 1), 0), 0};
    case fSTR: return ColType{'C', std::max(constInt(1, 10), 1), 0};
    case fSUBSTR: {
      if (argc == 3) return ColType{'C', std::max(constInt(2, t[0].width), 0), 0};
      int s = constInt(1, 1);
      return ColType{'C', std::max(t[0].width - s + 1, 0), 0};
    }
    case fVAL: return ColType{'N', 20, 2};
  }
  badArg();
}

Value callFunction(int id, int argc, const Value* a, Arena* arena) {
  // NULL in, NULL out, except for the functions that look at NULL themselves.
  if (id != fISNULL && id != fNVL && id != fIIF && id != fINLIST && id != fEMPTY && id != fISBLANK) {
    for (int i = 0; i < argc; i++)
      if (a[i].isNull()) return nullValue();
  }
  switch (id) {
    case fABS:
      if (a[0].kind == Kind::Num) return numValue(a[0].i < 0 ? -a[0].i : a[0].i, a[0].scale);
      return dblValue(std::fabs(toDouble(a[0])));
    case fSIGN: { double d = toDouble(a[0]); return numValue(d > 0 ? 1 : (d < 0 ? -1 : 0), 0); }
    case fSQRT: {
      double d = toDouble(a[0]);
      if (d < 0) badArg();
      return dblValue(std::sqrt(d));
    }
    case fCEILING: case fFLOOR: case fINT: {
      if (a[0].kind == Kind::Num) {
        int64_t p = kPow10[a[0].scale], q = a[0].i / p, r = a[0].i % p;
        if (id == fCEILING && r > 0) q++;
        if (id == fFLOOR && r < 0) q--;
        return numValue(q, 0);
      }
      if (a[0].kind != Kind::Dbl) throwMismatch();
      double d = a[0].d;
      return dblValue(id == fCEILING ? std::ceil(d) : id == fFLOOR ? std::floor(d) : std::trunc(d));
    }
    case fROUND: {
      int d = argInt(a[1]);
      if (a[0].kind == Kind::Num && d >= 0) {
        if (d >= a[0].scale) return a[0];
        int64_t r;
        rescale(a[0].i, a[0].scale, d, &r);
        return numValue(r, d);
      }
      if (a[0].kind != Kind::Num && a[0].kind != Kind::Dbl) throwMismatch();
      double x = toDouble(a[0]), p = std::pow(10.0, d);
      double r = x < 0 ? -std::floor(-x * p + 0.5) / p : std::floor(x * p + 0.5) / p;
      return dblValue(r);
    }
    case fMOD: {
      if (a[0].kind == Kind::Num && a[1].kind == Kind::Num) {
        int s = std::max(a[0].scale, a[1].scale);
        int64_t x, y;
        if (rescale(a[0].i, a[0].scale, s, &x) && rescale(a[1].i, a[1].scale, s, &y)) {
          if (y == 0) return a[0];
          int64_t r = x % y;
          if (r != 0 && ((r < 0) != (y < 0))) r += y;
          return numValue(r, s);
        }
      }
      double x = toDouble(a[0]), y = toDouble(a[1]);
      if (y == 0) return dblValue(x);
      double r = std::fmod(x, y);
      if (r != 0 && ((r < 0) != (y < 0))) r += y;
      return dblValue(r);
    }
    case fALLTRIM: return strValue(trimLeft(trimRight(sv(a[0]))).data(), trimLeft(trimRight(sv(a[0]))).size());
    case fLTRIM: { auto s = trimLeft(sv(a[0])); return strValue(s.data(), s.size()); }
    case fRTRIM: case fTRIM: { auto s = trimRight(sv(a[0])); return strValue(s.data(), s.size()); }
    case fUPPER: return caseMap(a[0], true, arena);
    case fLOWER: return caseMap(a[0], false, arena);
    case fASC: { auto s = sv(a[0]); return numValue(s.empty() ? 0 : (unsigned char)s[0], 0); }
    case fAT: {
      auto needle = sv(a[0]), hay = sv(a[1]);
      int occ = argc > 2 ? argInt(a[2]) : 1;
      if (needle.empty() || occ < 1) return numValue(0, 0);
      size_t from = 0;
      for (;;) {
        size_t p = hay.find(needle, from);
        if (p == std::string_view::npos) return numValue(0, 0);
        if (--occ == 0) return numValue((int64_t)p + 1, 0);
        from = p + 1;
      }
    }
    case fLEN: return numValue(sv(a[0]).size(), 0);
    case fBETWEEN: {
      if (a[0].isNull() || a[1].isNull() || a[2].isNull()) return nullValue();
      bool mm = false;
      bool r = compareValues(a[0], a[1], &mm) >= 0 && compareValues(a[0], a[2], &mm) <= 0;
      if (mm) throwMismatch();
      return boolValue(r);
    }
    case fEMPTY: case fISBLANK: {
      const Value& v = a[0];
      switch (v.kind) {
        case Kind::Null: return boolValue(id == fISBLANK ? true : false);
        case Kind::Str: return boolValue(trimRight(v.str()).find_first_not_of("\t\r\n ") == std::string_view::npos);
        case Kind::Num: return boolValue(v.i == 0);
        case Kind::Dbl: return boolValue(v.d == 0);
        case Kind::Date: case Kind::DateTime: return boolValue(v.i == 0);
        case Kind::Bool: return boolValue(v.i == 0);
      }
      return boolValue(false);
    }
    case fINLIST: {
      if (a[0].isNull()) return nullValue();
      bool sawNull = false;
      for (int i = 1; i < argc; i++) {
        if (a[i].isNull()) { sawNull = true; continue; }
        bool mm = false;
        if (compareValues(a[0], a[i], &mm) == 0 && !mm) return boolValue(true);
        if (mm) throwMismatch();
      }
      return sawNull ? nullValue() : boolValue(false);
    }
    case fISALPHA: {
      auto s = sv(a[0]);
      unsigned char c = s.empty() ? 0 : (unsigned char)s[0];
      return boolValue((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    }
    case fISDIGIT: {
      auto s = sv(a[0]);
      return boolValue(!s.empty() && s[0] >= '0' && s[0] <= '9');
    }
    case fISNULL: return boolValue(a[0].isNull());
    case fNVL: return a[0].isNull() ? a[1] : a[0];
    case fIIF: return (a[0].kind == Kind::Bool && a[0].i) ? a[1] : a[2];
    case fCHR: {
      int n = argInt(a[0]);
      if (n < 0 || n > 255) badArg();
      char* p = arena->alloc(1);
      *p = (char)n;
      return strValue(p, 1);
    }
    case fCTOD: return dateValue(parseAmericanDate(sv(a[0])));
    case fDATE: {
      if (argc == 0) return dateValue(serviceToday());
      if (argc != 3) badArg();
      return dateValue(dayNumber(argInt(a[0]), argInt(a[1]), argInt(a[2])));
    }
    case fDATETIME: {
      if (argc == 0) return dateTimeValue(serviceNowSeconds());
      if (argc < 3) badArg();
      int64_t day = dayNumber(argInt(a[0]), argInt(a[1]), argInt(a[2]));
      if (day == 0) return dateTimeValue(0);
      int h = argc > 3 ? argInt(a[3]) : 0, mi = argc > 4 ? argInt(a[4]) : 0, s = argc > 5 ? argInt(a[5]) : 0;
      return dateTimeValue(day * 86400 + h * 3600 + mi * 60 + s);
    }
    case fTTOD: return dateValue(dayOf(a[0]));
    case fDAY: case fMONTH: case fYEAR: {
      int64_t day = dayOf(a[0]);
      if (day == 0) return numValue(0, 0);
      int y, m, d;
      civilFromDay(day, &y, &m, &d);
      return numValue(id == fDAY ? d : id == fMONTH ? m : y, 0);
    }
    case fDOW: { int64_t day = dayOf(a[0]); return numValue(day == 0 ? 0 : dayOfWeek(day), 0); }
    case fDTOC: return text(arena, dtoc(dayOf(a[0])));
    case fDTOS: {
      int64_t day = dayOf(a[0]);
      if (day == 0) return strValue("        ", 8);
      int y, m, d;
      civilFromDay(day, &y, &m, &d);
      char buf[16];
      snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
      return text(arena, buf);
    }
    case fTIME: {
      int64_t s = serviceNowSeconds() % 86400;
      char buf[16];
      snprintf(buf, sizeof buf, "%02d:%02d:%02d", (int)(s / 3600), (int)(s / 60 % 60), (int)(s % 60));
      return text(arena, buf);
    }
    case fGOMONTH: {
      int64_t day = dayOf(a[0]);
      if (day == 0) return dateValue(0);
      int y, m, d;
      civilFromDay(day, &y, &m, &d);
      int total = y * 12 + (m - 1) + argInt(a[1]);
      y = total / 12;
      m = total % 12 + 1;
      int64_t r = 0;
      while (d > 27 && (r = dayNumber(y, m, d)) == 0) d--;
      if (r == 0) r = dayNumber(y, m, d);
      return dateValue(r);
    }
    case fMAX: case fMIN: {
      Value best = a[0];
      for (int i = 1; i < argc; i++) {
        bool mm = false;
        int c = compareValues(a[i], best, &mm);
        if (mm) throwMismatch();
        if ((id == fMAX && c > 0) || (id == fMIN && c < 0)) best = a[i];
      }
      return best;
    }
    case fLEFT: {
      auto s = sv(a[0]);
      int n = std::max(argInt(a[1]), 0);
      return strValue(s.data(), std::min((size_t)n, s.size()));
    }
    case fRIGHT: {
      auto s = sv(a[0]);
      size_t n = std::min((size_t)std::max(argInt(a[1]), 0), s.size());
      return strValue(s.data() + s.size() - n, n);
    }
    case fPADL: case fPADR: case fPADC: {
      std::string_view s;
      std::string tmp;
      if (a[0].kind == Kind::Str) s = a[0].str();
      else { valueText(a[0], ColType{'N', 20, a[0].kind == Kind::Num ? a[0].scale : 2}, &tmp); s = tmp; }
      char fill = argc > 2 && a[2].kind == Kind::Str && a[2].len > 0 ? a[2].s[0] : ' ';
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
      if (out.empty()) out.assign(w, '*');
      return text(arena, out);
    }
    case fSTRTRAN: {
      auto s = sv(a[0]), from = sv(a[1]);
      std::string_view to = argc > 2 ? sv(a[2]) : std::string_view();
      if (from.empty()) return a[0];
      std::string out;
      size_t i = 0;
      while (i < s.size()) {
        size_t p = s.find(from, i);
        if (p == std::string_view::npos) { out.append(s.substr(i)); break; }
        out.append(s.substr(i, p - i));
        out.append(to);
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
      if (start < 1 || (size_t)start > s.size()) return strValue("", 0);
      size_t rest = s.size() - (start - 1);
      size_t n = argc > 2 ? (size_t)std::max(argInt(a[2]), 0) : rest;
      return strValue(s.data() + start - 1, std::min(n, rest));
    }
    case fVAL: return vfpVal(sv(a[0]));
  }
  (void)strFn;
  (void)numberResult;
  (void)kFnCount;
  badArg();
}

}  // namespace sql
