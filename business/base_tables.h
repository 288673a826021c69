// Base table package (database sub-command 401): hands a starting front-end the server's
// clock, the hotel name and five base tables (the exported code table SYSDM as NAME.DBF,
// PAPESIZE.DBF as PAPERSIZ.DBF, JFFDB.DBF as VIPFD.DBF, SYSTEM.DBF as IDKU.DBF, SPDICT.DBF as
// XFXMDICT.DBF), refreshing the hotel name and the current business date on the way.
//
// Sends its own first reply (status 5) and the files; leaves in `status` what the worker's
// final reply carries: 0 all sent, 5 stopped part-way, -6 wrong hotel name, -18 SYSTEM.DBF or
// HZKU.DBF missing, or the export's failure. Runs on the database worker thread.
#pragma once

#include "service/request_record.h"

void sendBaseTables(RequestRecord* record);
