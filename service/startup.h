// The process entry and its steps: command-line options, the configuration from the
// registry, the working folders, the data source registration, the hotel name, then the
// service control dispatcher.
//
// Threads: everything here runs on the main thread before the dispatcher starts the
// service main routine.
#pragma once

#include <string>

// The process entry: returns the process exit code (-1 when the hotel name cannot be read,
// 1 when the port cannot be opened, 2 for bad options).
int processEntry(int argc, char** argv);

// Reads DataPath into the data directory, sets the file layer's confinement root to it,
// creates OA, JPGW and LOG (LOG stays the log directory) and registers the data source.
// Returns 0, or a positive registry error code (logged) when DataPath cannot be read or
// does not fit the data directory; then every value stays empty.
int loadConfiguration();

// Reads the hotel name from field HOTEL of record 1 of SYSTEM.DBF, cut at the first blank.
// Returns 0, or -1 (logged) when the table cannot be opened.
int readHotelName();

// The same read without the log line or the process value: 1 with the name in out (GBK, at
// most 31 bytes), 0 when SYSTEM.DBF has no HOTEL field, -1 when it cannot be opened.
int readHotelNameInto(char out[32]);

// --check: reads the registry file and reports on standard output, without starting and
// without writing anything: the data directory, each table file with its record count, the
// hotel name, the log directory and whether the port can be opened. Every problem is a line
// "problem: ..." on standard error. Returns 0 when there is none, 1 otherwise.
int checkInstallation();

// Writes or replaces section [VFP] of odbcIniPath for the data directory, keeping every
// other section. Returns 0, or -1 when the file cannot be written.
int registerDataSource(const std::string& odbcIniPath, const char* sourceDirectory);

// ${ODBCSYSINI:-/etc}/odbc.ini
std::string systemOdbcIniPath();
