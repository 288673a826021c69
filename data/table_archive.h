// Table archive (database sub-command 418): moves the old, finished records of one business
// table into an archive table. Each live record that its table's rule lets go is INSERTed into
// the archive over the request's ODBC connection and only then marked deleted in the source,
// so a failure leaves a record at worst in both tables, never in neither. The archive is
// created as an empty copy of the source's structure when it does not exist yet.
//
// Request: text = archive table name, auxName = source table name (at most 12 characters),
// auxDate = the cut-off compared with each record's date bytes. The reply carries status,
// text and rowCount as the last INSERT left them (status stays as the worker preset it when no
// INSERT ran). Runs on the database worker thread with the ODBC connection open.
#pragma once

#include "service/request_record.h"

void archiveTable(RequestRecord* record);
