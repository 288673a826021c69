// SQL batch (database sub-command 417): the client uploads a text of one statement per line
// after a go-ahead reply; the lines then run one after another, stopping at the first that
// fails or whose guard is not met, with a message the front-end shows to its user. Guards: a
// SELECT that finds no row, an UPDATE of KFKU that changes no row, an UPDATE of DJKU that
// changes no row before any KFKU update. The batch is not a transaction.
//
// The upload goes to a temporary file "TXT....tmp" in the log directory, deleted on every way
// out. Runs on the database worker thread with the ODBC connection open; the worker sends the
// final reply.
#pragma once

#include "service/request_record.h"

void runSqlBatch(RequestRecord* record);
