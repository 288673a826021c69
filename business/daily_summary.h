// Daily business summary (database sub-command 416): one HZKU row with the day's totals and
// counts, built column by column in a temporary table of HZKU's structure. Without a summary
// code (auxText starting with NUL) it is a preview: the row's file is left for the dispatch to
// send. With a code it commits the day: the row is inserted into HZKU and the day becomes the
// current business date, so the same day cannot be committed twice in a row.
//
// Request: text = the date YYYYMMDD (first 8 characters), auxText = the summary code.
// Returns -1 (refused or failed), 0 (committed) or 1 (preview; text = the file's path).
// Runs on the database worker thread with the ODBC connection open.
#pragma once

#include "service/request_record.h"

int runDailySummary(RequestRecord* record);
