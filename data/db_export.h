// Query export: runs the query in a RequestRecord's `text` over the shared statement handle of
// DbConnection and writes its whole result set as a Visual FoxPro table into a new temporary
// file "DBF<hex>.tmp" in the log directory.
//
// Ownership: the temporary file belongs to the caller once the export returns (its path is in
// `text`); whoever consumes it deletes it (the file send, or DbfTable on close).
//
// Threads: only the database worker that holds the request's connection may call it.
#pragma once

#include <sql.h>

#include <cstdint>

struct RequestRecord;

// Returns the status of SQLExecDirect (0) on success with text = the file's path, columnCount,
// rowCount, dataLength (record length) and byteCount (file size) filled in; -1 when the query
// failed (text = last diagnostic line, no file); -2 when the temporary file could not be made,
// opened or written whole (a file the disk cut short is deleted).
int16_t dbExportToDbf(RequestRecord* record);

// The same export for a query that already ran on `statement` (a statement handle of the
// shared connection, see DbRunAhead), SQLExecDirect having returned `executed`; `text` holds
// the query. Same results; a failed query's diagnostics are read from `statement`.
int16_t dbExportExecuted(RequestRecord* record, SQLHSTMT statement, SQLRETURN executed);
