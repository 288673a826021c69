// Guest export text file (database sub-command 415): the result of the client's query in
// `text` written as "_GA.TXT" in the log directory, one line per row: each column's bytes as
// exported (padded, nothing trimmed) followed by "|", then a zero byte and CR LF.
//
// Returns 1 (written; text = the file's full path, dataLength = one line's length), 0 (no
// rows; no file) or -1 (failure). Runs on the database worker thread.
#pragma once

#include "service/request_record.h"

int writeGuestExport(RequestRecord* record);
