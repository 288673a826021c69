// Scalar functions of the dialect (ABS ... YEAR): lookup by name with the four-letter
// abbreviation rule, result types for the binder, and evaluation. String functions count
// bytes; UPPER and LOWER leave GBK double-byte characters alone.
//
// Thread safety: pure functions; any thread. Errors are thrown as SqlError.
#pragma once

#include <string_view>

#include "sql/arena.h"
#include "sql/value.h"

namespace sql {

// Function id for a name (full or a 4+ letter prefix), or -1.
int functionId(std::string_view upperName);
// Checks the argument count and returns the result type. argConst[i] holds the value of
// constant arguments (kind Null when not constant).
ColType functionType(int id, int argc, const ColType* argTypes, const Value* argConst);
// Evaluates; IIF, NVL and the like get all arguments evaluated (short-circuiting of IIF is
// done by the evaluator).
Value callFunction(int id, int argc, const Value* args, Arena* arena);

int functionIdIif();
int functionIdNvl();

}  // namespace sql
