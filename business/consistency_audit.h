// The data consistency audit (database sub-command 500): a fixed series of 23 checks, each a
// query listing records that disagree within or across the hotel's tables (rooms, guests,
// charges, key cards, accounts, outlet orders, gold cards, prepaid vouchers). Every finding
// becomes one row of the report table "_SJHC.DBF", created afresh in the data directory; a
// check or group of checks that finds nothing writes one "OK" row instead.
//
// Ownership: the audit creates the report table and leaves it in the data directory; the
// dispatch sends it to the client and the file send deletes it. The audit owns one DbfTable
// for its run (SYSTEM.DBF, then each result file of the listings, which it consumes). It uses
// the caller's record (`text`, `rowCount`, `status`) as working space.
//
// Threads: only the database worker that holds the request's ODBC connection may call these
// (dbConnect must have succeeded). While it reports one check, the audit runs the listings of
// the next ones on two threads of its own (DbRunAhead), which end before it returns.
#pragma once

struct RequestRecord;

// Runs the audit. Returns 1 when the checks have run (the report table holds their rows), 0
// when it stopped before the first check: the report table could not be created, SYSTEM.DBF
// or its switches YJAUTO and VIP could not be read, or the business-date query failed. On
// return `text` holds no defined content.
int runConsistencyAudit(RequestRecord* record);

// Writes one report row: title, then the first record's table, key column and key value,
// then the second's (empty texts for none). Each text is first shortened to its column
// (60, 8, 10, 10, 8, 10, 10 bytes) without splitting a double-byte character; a text holding
// a single quote is written between double quotes (or brackets) instead. `text` is restored
// afterwards; a failed INSERT is logged by the ODBC layer and not reported here.
void insertAuditRow(RequestRecord* record, const char* title, const char* dbf1, const char* fiel1,
                    const char* val1, const char* dbf2, const char* fiel2, const char* val2);
