// The SQL engine's entry point: runs one statement of the dialect against the table files of
// a data folder. The ODBC interface (odbc.cpp) is built on this; tests and benchmarks may call
// it directly.
//
// Ownership: the caller owns the ResultSet; table files are opened and closed within the
// call (a SELECT's result is materialised before it returns). Thread safety: any thread; two
// calls on different ResultSets may run at once.
#pragma once

#include <string>
#include <string_view>

#include "sql/diag.h"
#include "sql/executor.h"

namespace sql {

// Runs `statement` with `folder` as the data folder. Returns 0 and fills *result (SELECT) and
// *rowCount (rows of a SELECT, rows affected by INSERT/UPDATE/DELETE, 0 otherwise); returns -1
// and fills *error when the statement fails. result may be null for statements without rows.
int executeStatement(const std::string& folder, std::string_view statement, ResultSet* result,
                     long long* rowCount, SqlError* error);

}  // namespace sql
