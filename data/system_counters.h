// The numbers that clients draw from the first record of SYSTEM.DBF (command 141, sub-commands
// 1 to 4). Each call opens SYSTEM.DBF exclusively, counts up, writes back and closes; the
// listener serves one request at a time, so no number is handed out twice.
//
// On success `status` is 0 and `text` holds the new number; on any failure (table missing or
// held elsewhere, field missing, a malformed IE, the IE counter exhausted) nothing is written
// and `status` keeps what the client sent. Called on the listener thread.
#pragma once

#include "service/request_record.h"

// Sub-commands 1, 2, 3: the seven-digit running numbers ID, IC, IF, wrapping to 1 above the
// limit the client sends in byteCount.
void nextSequenceNumber(RequestRecord* record);

// Sub-command 4: IE, a ten-character time stamp (YYYYMMDDHH when the stored value begins with
// "20", else YYMMDDHHmm) and a two-digit counter within that stamp.
void nextStampNumber(RequestRecord* record);
