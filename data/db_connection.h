// DbConnection: the service's one ODBC connection to the data source "VFP" and the operations
// through which every SQL statement of a database request runs.
//
// Ownership: the environment, connection and statement handles below are process-wide and
// owned by this unit; dbConnect allocates all three for a request and dbDisconnect frees them.
// Every operation takes its statement from `text` of the caller's RequestRecord and writes its
// outcome back into that record (status, counts, first row or diagnostic line).
//
// Threads: no lock guards the handles. Only the database worker that holds the request may
// call these functions, one request at a time (the listener waits for its worker).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

struct RequestRecord;

extern SQLHENV dbEnvironmentHandle;
extern SQLHDBC dbConnectionHandle;
extern SQLHSTMT dbStatementHandle;

// Opens the environment, the connection to "DSN=VFP" and the shared statement handle.
// Returns 1 when all three are ready, 0 otherwise (handles released, failure logged except
// when the environment itself cannot be allocated).
int dbConnect();

// Frees the statement, disconnects, frees the connection and the environment. Safe to call
// when nothing is open.
void dbDisconnect();

// Runs the statement in `text`. Returns 0 (status 0, rowCount from SQLRowCount unless the
// statement's first byte is 'C' or 'S'), or -1 when it failed (status = the driver's code,
// text = the last diagnostic line).
int16_t dbExecute(RequestRecord* record);

// Runs the query in `text` and encodes its first row into `text` ("value|value|", " |" for no
// row). Returns the status left by SQLExecDirect, or -1 when the query failed.
int16_t dbQueryFirstRow(RequestRecord* record);

// Logs `text` (the statement) and one "错误:" line per diagnostic record of the statement;
// `text` (512 bytes) ends up holding the last of those lines. Always returns -1.
int dbLogDiagnostics(SQLHSTMT statement, char* text);

// Runs the statement in `text` on the shared statement handle and leaves SQLExecDirect's
// return code in `status`. A statement that fills the whole of `text` without a NUL loses its
// last byte. Returns 0, or -1 when it failed (diagnostics logged, text = the last diagnostic
// line). The first step of dbExecute, dbQueryFirstRow and the export.
int dbRunStatement(RequestRecord* record);

// The two-decimal rule for numeric text with decimals: "x.5" gains a "0", a value without a
// decimal point gains ".00". value holds length bytes and room for three more; returns the new
// length. Shared with the export.
int dbApplyTwoDecimals(char* value, int length);
