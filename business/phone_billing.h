// Phone call billing (database sub-command 120): prices a call that the hotel's exchange
// reported, posts the charge to the bill of the guest staying in the calling room (XFKU) and
// writes one row per call into the call log (DHFKU). Unknown extensions and number prefixes
// are added to DHHM and PHONE with default values for the staff to correct.
//
// The call record is the first 83 bytes of `text`. The reply carries the status of the last
// statement run: 0 when the call log row was written. Runs on the database worker thread with
// the ODBC connection open.
#pragma once

#include <cstdint>

#include "service/request_record.h"

#pragma pack(push, 1)
struct CallRecord {
  int32_t num;
  char reserved[9];
  char bandTime[9];
  char callDate[9];   // YY/MM/DD
  char callTime[9];   // HH:MM:SS
  int32_t seconds;
  char dialled[23];
  char dhl[10];
  char dhs[5];
  char byDhl;         // '1': identify the extension by dhl, else by dhs
};
#pragma pack(pop)
static_assert(sizeof(CallRecord) == 83);

void billPhoneCall(RequestRecord* record);
