// The process-wide values set at start-up: the data directory, the log directory, the hotel
// name and the current business date.
//
// The two directories are written once by the main thread before the service starts and are
// read-only afterwards. The hotel name and the business date are written by database workers
// while the listener reads them: each is written and read as a whole under a lock.
#pragma once

// Data directory: NUL-terminated, from the registry value DataPath. Empty until loaded.
extern char dataDirectory[128];
// Log directory: the data directory joined with "LOG"; empty until start-up has set it.
extern char logDirectory[132];

// Copies the hotel name (at most 31 bytes and a NUL) into out[32].
void getHotelName(char out[32]);
// Stores name, cut to 31 bytes.
void setHotelName(const char* name);

// Copies the 8 bytes of the business date (eight zero bytes until first set).
void getBusinessDate(char out[8]);
void setBusinessDate(const char date[8]);

// Empties every value (tests).
void resetProcessValues();
