// What the parts of the ODBC driver library share about the engine's handles: kind checks,
// diagnostics, the statement's result set, the connection's folder and name, and the driver's
// own state beside each handle (bound columns, prepared text, attributes).
//
// Only in the driver library (HOTEL_VFP_DRIVER); implemented in driver.cpp, where the
// engine's handle types are visible. Ownership: the side state belongs to the handle and is
// dropped when the handle is freed; the references returned stay valid until then.
// Threads: one handle on one thread at a time; the side maps are guarded inside.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <memory>
#include <string>

#include "sql/executor.h"

namespace sql::driver {

struct Binding {
  SQLSMALLINT type = SQL_C_CHAR;
  SQLPOINTER target = nullptr;
  SQLLEN capacity = 0;
  SQLLEN* indicator = nullptr;
};

struct StatementSide {
  std::map<int, Binding> bindings;
  std::string prepared;
  bool hasPrepared = false;
  SQLULEN* rowsFetched = nullptr;
  SQLUSMALLINT* rowStatus = nullptr;
  SQLULEN maxRows = 0;
  // SQLGetData into SQL_C_WCHAR in pieces: the column's text as UTF-16 and what went out.
  int wideColumn = 0;
  std::u16string wide;
  size_t wideOffset = 0;
};

struct ConnectionSide {
  std::string dsn;
  SQLUINTEGER autocommit = SQL_AUTOCOMMIT_ON;
  SQLUINTEGER loginTimeout = 0;
};

bool isStatement(SQLHANDLE h);
bool isConnection(SQLHANDLE h);
bool isEnvironment(SQLHANDLE h);

// Empties the diagnostics of a handle of any kind.
void clearDiagnostics(SQLHANDLE h);
// Adds an error record and returns SQL_ERROR.
SQLRETURN addError(SQLHANDLE h, const char* state, const std::string& text);
// Adds a warning record (SQL_SUCCESS_WITH_INFO goes with it) and returns SQL_SUCCESS_WITH_INFO.
SQLRETURN addInfo(SQLHANDLE h, const char* state, const std::string& text);
// Number of diagnostic records of a handle.
int diagnosticCount(SQLHANDLE h);

StatementSide& statementSide(SQLHSTMT h);
ConnectionSide& connectionSide(SQLHDBC h);

// The statement's result set, or null when it has none.
const ResultSet* currentResult(SQLHSTMT h);
// Replaces the statement's result set with rs, as a SELECT would (cursor before the first row).
SQLRETURN setResult(SQLHSTMT h, std::unique_ptr<ResultSet> rs);

// The data folder of a connection, or of a statement's connection; "" when not connected.
std::string connectionFolder(SQLHANDLE dbcOrStmt);
bool isConnected(SQLHDBC h);

// The SQL type, column size and decimal digits the interface reports for a column type.
void describeType(const ColType& t, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits);

}  // namespace sql::driver
