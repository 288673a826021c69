// Local time and delays. The local time is the system's (TZ); in offset mode the service
// keeps its own offset from it and setting the clock never touches the system clock.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>

namespace platform {

struct SystemTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;  // 0 = Sunday
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
static_assert(sizeof(SystemTime) == 16);

// true: keep an offset (tests); false (default): set the system clock.
void setClockOffsetMode(bool offsetMode);

void getLocalTime(SystemTime* out);
// Sets the local time; false (and nothing changed) for an invalid time or a refused change.
bool setLocalTime(const SystemTime* time);
// The local wall-clock time (offset included) as seconds since 1970-01-01 00:00, read as if
// it were UTC: the SQL engine's DATE() and TIME() take their day and time from it.
int64_t localEpochSeconds();

void sleepMs(int milliseconds);
// Monotonic milliseconds, for measuring waits.
int64_t monotonicMs();

}  // namespace platform
