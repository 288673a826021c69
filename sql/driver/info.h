// What the ODBC driver answers to SQLGetInfo and SQLGetFunctions: the fixed facts of the
// engine (names, versions, conformance, what the dialect and the cursor can do) and the set of
// functions the driver exports. Connection-dependent answers (data source name, folder) are
// filled in by the caller.
//
// Pure functions over constant tables; any thread.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace sql::driver {

struct InfoAnswer {
  bool isText = false;
  std::string text;
  SQLUINTEGER number = 0;
  int width = 4;  // bytes of a numeric answer: 2 (SQLUSMALLINT) or 4 (SQLUINTEGER)
};

// Fills *out for info type `type`. Returns 0, or -1 when the type is not answered here.
// dsn and folder are the connection's data source name and data folder.
int infoAnswer(SQLUSMALLINT type, const std::string& dsn, const std::string& folder,
               InfoAnswer* out);

// True when the driver exports function `id` (an SQL_API_ value).
bool exportsFunction(SQLUSMALLINT id);

// SQLGetFunctions for `id` into `supported` (SQL_API_ODBC3_ALL_FUNCTIONS: the bitmap of
// SQL_API_ODBC3_ALL_FUNCTIONS_SIZE words; SQL_API_ALL_FUNCTIONS: 100 flags; else one flag).
void functionsAnswer(SQLUSMALLINT id, SQLUSMALLINT* supported);

}  // namespace sql::driver
