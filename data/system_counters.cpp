/*
 * Hands out the next numbers kept in record 1 of SYSTEM.DBF. Each function opens the table for
 * writing, reads one field, computes the successor, writes it back and sets `status` to 0 only if
 * that write succeeds; the table closes on every return.
 */
#include "data/system_counters.h"

#include <cstdio>
#include <cstring>

#include "data/dbf_table.h"
#include "platform/clock.h"

namespace {

const uint32_t kFirstRecord = 1;
// Wide enough for any character field, so a field wider than expected cannot overrun.
const size_t kValueSize = 256;

// Decimal value of the leading digits after leading blanks; 0 when there are none.
long long leadingNumber(const char* text) {
  while (*text == ' ') ++text;
  long long value = 0;
  // The cap keeps `value` from overflowing on long digit runs; "  0041x" gives 41.
  for (; *text >= '0' && *text <= '9' && value < 1000000000000LL; ++text) {
    value = value * 10 + (*text - '0');
  }
  return value;
}

}  // namespace

void nextSequenceNumber(RequestRecord* rec) {
  static const char* const kFields[] = {"ID", "IC", "IF"};
  // subCommand 1, 2 or 3 selects ID, IC or IF.
  const char* field = kFields[rec->subCommand - 1];
  DbfTable system;
  char name[] = "SYSTEM";
  if (!system.open(name, 1, 1, "")) return;
  char value[kValueSize];
  if (!system.readField(value, field, kFirstRecord)) return;
  long long next = leadingNumber(value) + 1;
  // With limit 9999999 and stored "9999999", next is 10000000, so it wraps to 1 and "0000001" is
  // written.
  if (next > rec->byteCount) next = 1;
  char digits[32];
  snprintf(digits, sizeof digits, "%07lld", next);
  if (system.writeField(digits, field, kFirstRecord)) {
    strcpy(rec->text, digits);
    rec->status = 0;
  }
}

void nextStampNumber(RequestRecord* rec) {
  platform::SystemTime now;
  platform::getLocalTime(&now);
  char date[32];
  char time[32];
  snprintf(date, sizeof date, "%02d/%02d/%04d", now.month, now.day, now.year);
  snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);

  DbfTable system;
  char name[] = "SYSTEM";
  if (!system.open(name, 1, 1, "")) return;
  char value[kValueSize];
  // Twelve characters: a ten-character stamp, then a two-digit counter.
  if (!system.readField(value, "IE", kFirstRecord) || strlen(value) != 12) return;
  int counter = static_cast<int>(leadingNumber(value + 10)) + 1;
  char stored[11];
  memcpy(stored, value, 10);
  stored[10] = '\0';

  char current[32];
  // `date` is MM/DD/YYYY. For 03/15/2024 14:05 this gives "2024031514", otherwise "2403151405".
  if (strncmp(stored, "20", 2) == 0) {
    snprintf(current, sizeof current, "%.4s%.2s%.2s%.2s", date + 6, date, date + 3, time);
  } else {
    snprintf(current, sizeof current, "%.2s%.2s%.2s%.2s%.2s", date + 8, date, date + 3, time,
             time + 3);
  }
  char number[48];
  // A newer stamp restarts the counter at 01. Otherwise the stored stamp stays and "…07" becomes
  // "…08".
  if (strcmp(stored, current) < 0) {
    snprintf(number, sizeof number, "%s01", current);
  } else {
    // Two digits is all the field holds: after 99 within one stamp there is no number left.
    if (counter > 99) return;
    snprintf(number, sizeof number, "%s%02d", stored, counter);
  }
  // `text` is filled before the write, but `status` changes only when the write succeeds.
  strcpy(rec->text, number);
  if (system.writeField(number, "IE", kFirstRecord)) rec->status = 0;
}
