// Errors of the SQL engine: SQLSTATE, the driver's native error number and the message text.
// Inside the engine a failing stage throws SqlError; the engine's entry points (engine.h and
// the ODBC calls) catch it and turn it into a return code and a diagnostic record, so no
// exception leaves the folder.
//
// Thread safety: plain data.
#pragma once

#include <string>

namespace sql {

struct SqlError {
  std::string state;  // "42000"
  int native = 0;     // 200
  std::string text;   // without the "[VFP Engine]" prefix
};

enum : int {
  kErrSyntax = 200,
  kErrUnrecognized = 219,
  kErrNoFile = 173,
  kErrNoColumn = 806,
  kErrMismatch = 302,
  kErrAccess = 705,
  kErrInUse = 132,
  kErrNotTable = 15,
  kErrUnsupported = 1999,  // a field type the engine does not read
  kErrFunction = 1,        // unknown function (the language's "File does not exist" family)
  kErrTooComplex = 1901,   // statement too long or nested too deeply
  kErrBadArgument = 11,    // function argument value, type, or count is invalid
  kErrDivide = 1307,       // division by zero
  kErrNumericOverflow = 39,
  kErrSubquery = 1815,  // subquery returned more than one row / column
  kErrGroup = 1807,     // GROUP BY / aggregate misuse
  kErrExists = 7,       // file already exists
  kErrIo = 1104,        // error reading or writing the file
  kErrMemo = 41,        // memo file is missing or is invalid
};

[[noreturn]] void throwError(const char* state, int native, const std::string& text);
[[noreturn]] void throwSyntax();
[[noreturn]] void throwMismatch();

}  // namespace sql
