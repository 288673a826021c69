// The database worker that the listener starts for commands 110 and 120 on a heap copy of
// the request record. It owns the record (frees it when it ends, unless it hands it on to a
// download worker) and the connection named in the record's `connection` field, which it
// answers and closes.
//
// Threads: each worker runs on its own thread. A database worker that outlives the
// listener's wait finds its connection revoked: its reply and close then go nowhere.
#pragma once

#include <mutex>

#include "service/request_record.h"

// Held by a database worker while it uses the process-wide database connection, so that a
// worker started after a late one does not disturb it.
extern std::mutex odbcMutex;

// Serves the request (serveDatabaseRequest), replies, closes the connection and deletes the
// record, unless the record went on to a download worker. Returns 0.
int databaseWorker(RequestRecord* record);

// Test-only: makes every database worker sleep this long before it answers (0: off). Used
// to drive the listener's time limit in the wire tests.
void setTestOnlyWorkerDelayMs(int milliseconds);
