// Scalar functions: the name table, result types, and evaluation handed to the unit of each
// family (text, dates, numbers and logic).
#include "sql/functions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sql/diag.h"
#include "sql/function_impl.h"
#include "sql/lexer.h"

namespace sql {

namespace fn {

// Used by every function unit when an argument count, value or type is wrong. It is marked
// noreturn, so a non-void function may end with a call to it.
[[noreturn]] void badArg() {
  throwError("22023", kErrBadArgument, "Function argument value, type, or count is invalid.");
}

// Turns a number into a whole int. A Num is rescaled to scale 0, and a Dbl is rounded by llround,
// so 2.5 gives 3 and -2.5 gives -3. Any other kind, text included, is a bad argument rather than a
// type mismatch.
int argInt(const Value& v) {
  if (v.kind == Kind::Num) {
    int64_t r;
    rescale(v.i, v.scale, 0, &r);
    return (int)r;
  }
  if (v.kind == Kind::Dbl) return (int)std::llround(v.d);
  badArg();
}

// The value refers to what the arena's copy returns, not to s, so a temporary such as a formatted
// buffer may be passed.
Value text(Arena* a, const std::string& s) {
  return strValue(a->copy(s.data(), s.size()), s.size());
}

// Only Str passes, so a Num or Date handed to a text function is a type mismatch, not a bad
// argument.
std::string_view sv(const Value& v) {
  if (v.kind != Kind::Str) throwMismatch();
  return v.str();
}

// Drops trailing spaces and NUL bytes, the same set that textKey strips, so padded fixed-width
// text compares as its content: "ab \0" gives "ab".
std::string_view trimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) n--;
  return s.substr(0, n);
}
// Drops leading spaces only; unlike trimRight, it keeps NUL bytes.
std::string_view trimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') i++;
  return s.substr(i);
}

// A DateTime counts seconds, 86400 per day, and the division drops the time of day, so 172800 +
// 3600 gives day 2. Callers treat day 0 as the empty date.
int64_t dayOf(const Value& v) {
  if (v.kind == Kind::Date) return v.i;
  if (v.kind == Kind::DateTime) return v.i / 86400;
  throwMismatch();
}

}  // namespace fn

using namespace fn;

namespace {

// One row of the name table. minArgs and maxArgs bound the argument count that functionType
// checks; the open-ended INLIST, MAX and MIN accept up to 255.
struct FnEntry {
  const char* name;
  int id;
  int minArgs, maxArgs;
};
// Row order matters to functionId's second pass, which returns the first row that wordMatches
// accepts, so when an abbreviation fits several names the earlier row wins.
const FnEntry kFunctions[] = {
    {"ABS", fABS, 1, 1},         {"ALLTRIM", fALLTRIM, 1, 1},
    {"ASC", fASC, 1, 1},         {"AT", fAT, 2, 3},
    {"BETWEEN", fBETWEEN, 3, 3}, {"CEILING", fCEILING, 1, 1},
    {"CHR", fCHR, 1, 1},         {"CTOD", fCTOD, 1, 1},
    {"DATE", fDATE, 0, 3},       {"DATETIME", fDATETIME, 0, 6},
    {"DAY", fDAY, 1, 1},         {"DOW", fDOW, 1, 2},
    {"DTOC", fDTOC, 1, 2},       {"DTOS", fDTOS, 1, 1},
    {"EMPTY", fEMPTY, 1, 1},     {"FLOOR", fFLOOR, 1, 1},
    {"GOMONTH", fGOMONTH, 2, 2}, {"IIF", fIIF, 3, 3},
    {"INLIST", fINLIST, 2, 255}, {"INT", fINT, 1, 1},
    {"ISALPHA", fISALPHA, 1, 1}, {"ISDIGIT", fISDIGIT, 1, 1},
    {"ISNULL", fISNULL, 1, 1},   {"LEFT", fLEFT, 2, 2},
    {"LEN", fLEN, 1, 1},         {"LOWER", fLOWER, 1, 1},
    {"LTRIM", fLTRIM, 1, 1},     {"MAX", fMAX, 2, 255},
    {"MIN", fMIN, 2, 255},       {"MOD", fMOD, 2, 2},
    {"MONTH", fMONTH, 1, 1},     {"NVL", fNVL, 2, 2},
    {"PADC", fPADC, 2, 3},       {"PADL", fPADL, 2, 3},
    {"PADR", fPADR, 2, 3},       {"RIGHT", fRIGHT, 2, 2},
    {"ROUND", fROUND, 2, 2},     {"RTRIM", fRTRIM, 1, 1},
    {"SPACE", fSPACE, 1, 1},     {"STR", fSTR, 1, 3},
    {"STRTRAN", fSTRTRAN, 2, 3}, {"STUFF", fSTUFF, 4, 4},
    {"SUBSTR", fSUBSTR, 2, 3},   {"TIME", fTIME, 0, 1},
    {"TRIM", fTRIM, 1, 1},       {"UPPER", fUPPER, 1, 1},
    {"VAL", fVAL, 1, 1},         {"YEAR", fYEAR, 1, 1},
    {"SIGN", fSIGN, 1, 1},       {"SQRT", fSQRT, 1, 1},
    {"ISBLANK", fISBLANK, 1, 1}, {"TTOD", fTTOD, 1, 1},
};

// Linear search by id; returns null for an id outside the table, which functionType turns into
// badArg.
const FnEntry* entry(int id) {
  for (const FnEntry& e : kFunctions)
    if (e.id == id) return &e;
  return nullptr;
}

bool isNum(char t) { return isNumericType(t); }

}  // namespace

// Let code outside the function units recognise IIF and NVL, whose ids are internal to
// function_impl.h.
int functionIdIif() { return fIIF; }
int functionIdNvl() { return fNVL; }

// Two passes, so an exact name wins over any abbreviation even when it is also a prefix of another
// row. Returns -1 when neither pass matches.
int functionId(std::string_view name) {
  for (const FnEntry& e : kFunctions)
    if (name == e.name) return e.id;
  for (const FnEntry& e : kFunctions)
    if (wordMatches(name, e.name)) return e.id;
  return -1;
}

// The argument count is checked against the table before any t[i] is read, so each case below
// reads only the types that the minimum count guarantees.
ColType functionType(int id, int argc, const ColType* t, const Value* c) {
  const FnEntry* e = entry(id);
  if (!e || argc < e->minArgs || argc > e->maxArgs) badArg();
  // Takes a width or decimal count from a literal argument. Only a constant Num or Dbl is used,
  // rounded by argInt; anything else, including a non-constant whose c[i] is Null, gives dflt.
  auto constInt = [&](int i, int dflt) {
    if (i < argc && (c[i].kind == Kind::Num || c[i].kind == Kind::Dbl)) return argInt(c[i]);
    return dflt;
  };
  // Finds the common type of two operands. A '0' on the left yields b. Two numerics keep the
  // larger integer part and the larger decimals: N(5,2) and N(8,0) give 8 integer digits and 2
  // decimals, width 10. A 'B' on either side makes the result 'B', and 'N' mixed with another
  // numeric type widens to at least 20. Unequal non-numeric types keep a's type and width.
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
    case fABS:
    case fCEILING:
    case fFLOOR:
    // A non-numeric input is typed N(10,0). CEILING, FLOOR and INT drop the decimals and turn a
    // 'B' input into N(20,0), while ABS keeps the input type.
    case fINT: {
      ColType r = t[0];
      if (!isNum(r.type)) r = ColType{'N', 10, 0};
      if (id != fABS) r.decimals = 0;
      if (r.type == 'B' && id != fABS) r = ColType{'N', 20, 0};
      return r;
    }
    case fSIGN:
      return ColType{'N', 2, 0};
    case fSQRT:
      return ColType{'B', 8, 2};
    case fMOD: {
      ColType r = wider(t[0], t[1]);
      if (!isNum(r.type)) r = ColType{'N', 10, 0};
      return r;
    }
    // Decimals come from a literal second argument, 2 when it is not constant, and never go below
    // 0. The width is at least 10 and at least decimals + 2: ROUND(x, 12) on a width-8 column
    // gives N(14,12).
    case fROUND: {
      int d = constInt(1, 2);
      ColType r{'N', std::max(t[0].width, 10), d < 0 ? 0 : d};
      if (r.width < r.decimals + 2) r.width = r.decimals + 2;
      return r;
    }
    case fALLTRIM:
    case fLTRIM:
    case fRTRIM:
    case fTRIM:
    case fUPPER:
    case fLOWER:
    case fSTRTRAN:
    case fSTUFF:
      // These keep the first argument's width, with a minimum of 1.
      return ColType{'C', std::max(t[0].width, 1), 0};
    case fASC:
      return ColType{'N', 3, 0};
    case fAT:
    case fLEN:
      return ColType{'N', 10, 0};
    case fDAY:
    case fMONTH:
      return ColType{'N', 2, 0};
    case fYEAR:
      return ColType{'N', 4, 0};
    case fDOW:
      return ColType{'N', 1, 0};
    case fBETWEEN:
    case fEMPTY:
    case fINLIST:
    case fISALPHA:
    case fISDIGIT:
    case fISNULL:
    case fISBLANK:
      return ColType{'L', 1, 0};
    case fCHR:
      return ColType{'C', 1, 0};
    case fCTOD:
    case fDATE:
    case fGOMONTH:
    case fTTOD:
      return ColType{'D', 8, 0};
    case fDATETIME:
      return ColType{'T', 8, 0};
    case fDTOC:
      return ColType{'C', 10, 0};
    case fDTOS:
      return ColType{'C', 8, 0};
    case fTIME:
      return ColType{'C', 8, 0};
    case fIIF:
      return wider(t[1], t[2]);
    case fNVL:
      return wider(t[0], t[1]);
    case fMAX:
    case fMIN: {
      ColType r = t[0];
      for (int i = 1; i < argc; i++) r = wider(r, t[i]);
      return r;
    }
    case fLEFT:
    case fRIGHT:
      // The width is the literal length argument, or the source width when the length is not
      // constant, and never below 0.
      return ColType{'C', std::max(constInt(1, t[0].width), 0), 0};
    case fPADC:
    case fPADL:
    case fPADR:
      return ColType{'C', std::max(constInt(1, t[0].width), 0), 0};
    case fSPACE:
      return ColType{'C', std::max(constInt(0, 1), 0), 0};
    case fSTR:
      return ColType{'C', std::max(constInt(1, 10), 1), 0};
    // With a literal length, the width is that length. Otherwise it is the part of the source
    // width from the literal start on: SUBSTR(c, 4) of a C(10) gives C(7). A non-constant start
    // counts as 1.
    case fSUBSTR: {
      if (argc == 3) return ColType{'C', std::max(constInt(2, t[0].width), 0), 0};
      int s = constInt(1, 1);
      return ColType{'C', std::max(t[0].width - s + 1, 0), 0};
    }
    case fVAL:
      return ColType{'N', 20, 2};
  }
  // Reached only for a table id that has no case above; ids outside the table were already
  // rejected through entry.
  badArg();
}

// Tries the families in turn, text, then date, then other. Each unit sets *known false for an id
// that is not its own, and an id that no family claims is a bad argument.
Value callFunction(int id, int argc, const Value* a, Arena* arena) {
  // NULL in, NULL out, except for the functions that look at NULL themselves.
  if (id != fISNULL && id != fNVL && id != fIIF && id != fINLIST && id != fEMPTY &&
      id != fISBLANK) {
    for (int i = 0; i < argc; i++)
      if (a[i].isNull()) return nullValue();
  }
  bool known = false;
  Value v = textFunction(id, argc, a, arena, &known);
  if (!known) v = dateFunction(id, argc, a, arena, &known);
  if (!known) v = otherFunction(id, argc, a, arena, &known);
  if (!known) badArg();
  return v;
}

}  // namespace sql
