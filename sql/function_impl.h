// Internal to the function units: function ids and the helpers their evaluations share.
// Not part of the engine's interface (functions.h is).
#pragma once

#include <string>
#include <string_view>

#include "sql/arena.h"
#include "sql/value.h"

namespace sql {
namespace fn {

enum Fn {
  fABS,
  fALLTRIM,
  fASC,
  fAT,
  fBETWEEN,
  fCEILING,
  fCHR,
  fCTOD,
  fDATE,
  fDATETIME,
  fDAY,
  fDOW,
  fDTOC,
  fDTOS,
  fEMPTY,
  fFLOOR,
  fGOMONTH,
  fIIF,
  fINLIST,
  fINT,
  fISALPHA,
  fISDIGIT,
  fISNULL,
  fLEFT,
  fLEN,
  fLOWER,
  fLTRIM,
  fMAX,
  fMIN,
  fMOD,
  fMONTH,
  fNVL,
  fPADC,
  fPADL,
  fPADR,
  fRIGHT,
  fROUND,
  fRTRIM,
  fSPACE,
  fSTR,
  fSTRTRAN,
  fSTUFF,
  fSUBSTR,
  fTIME,
  fTRIM,
  fUPPER,
  fVAL,
  fYEAR,
  fSIGN,
  fSQRT,
  fISBLANK,
  fTTOD,
  fCOUNT_
};

[[noreturn]] void badArg();
int argInt(const Value& v);
std::string_view sv(const Value& v);  // the text of a character value; mismatch otherwise
Value text(Arena* a, const std::string& s);
std::string_view trimRight(std::string_view s);
std::string_view trimLeft(std::string_view s);
int64_t dayOf(const Value& v);

// Evaluations by family; *known is false when the id belongs to another family. Arguments
// are never NULL except for the functions that test for NULL.
Value textFunction(int id, int argc, const Value* a, Arena* arena, bool* known);
Value dateFunction(int id, int argc, const Value* a, Arena* arena, bool* known);
Value otherFunction(int id, int argc, const Value* a, Arena* arena, bool* known);

}  // namespace fn
}  // namespace sql
