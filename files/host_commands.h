// The small host commands that command 141 carries, served in the listener thread one at a
// time: delete (203), rename (204), error-log line (400), directory listing (402) and running
// the companion program to its end (425); sub-commands 1 to 4 hand out the SYSTEM.DBF numbers.
// Any other sub-command leaves the record as it came. The caller replies and closes.
#pragma once

#include "service/request_record.h"

void serveHostCommand(RequestRecord* record);

// The pieces, for tests and for the listener's other users.
void deleteFileCommand(RequestRecord* record);
void renameFileCommand(RequestRecord* record);
void errorLogCommand(RequestRecord* record);
void listDirectoryCommand(RequestRecord* record);
void runCompanionCommand(RequestRecord* record);
