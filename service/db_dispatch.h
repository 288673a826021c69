// What a database worker does with a request of command 110 or 120: open the ODBC connection,
// serve the sub-command (query 101, export 103, statements 106/107, or a business operation),
// close the connection. Runs on the database worker thread; `odbcMutex` keeps it from
// touching the ODBC connection while a late worker still holds it.
#pragma once

#include "service/request_record.h"

// Serves the request in rec (status is preset to -1). Returns true when the record and its
// connection were handed on to a download worker (a successful export): the caller must then
// neither reply, nor close, nor free. Otherwise the caller replies, closes and frees.
bool serveDatabaseRequest(RequestRecord* rec);
