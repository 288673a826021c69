// Local time, with an optional offset the service keeps instead of setting the system clock.
// The mode and the offset are atomics: any thread may read or set the time.
#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

std::atomic<bool> g_offsetMode{false};
// The offset outlives offset mode: switching the mode off and on again brings the old offset back.
std::atomic<int64_t> g_offsetMs{0};

int64_t realtimeMs() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Now as the service sees it, in milliseconds since 1970 UTC.
int64_t serviceNowMs() { return realtimeMs() + (g_offsetMode.load() ? g_offsetMs.load() : 0); }

// 1900 is not a leap year (divisible by 100), while 2000 is (divisible by 400).
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool isValid(const SystemTime& t) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12) return false;
  // February in a leap year allows 29 days.
  int days = kDays[t.month - 1] + (t.month == 2 && isLeapYear(t.year) ? 1 : 0);
  return t.day >= 1 && t.day <= days && t.hour < 24 && t.minute < 60 && t.second < 60 &&
         t.milliseconds < 1000;
}

void localBrokenDown(int64_t ms, struct tm* out) {
  // Rounds down for times before 1970: -1 ms gives (-1 - 999) / 1000 = -1 second, not 0.
  time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  localtime_r(&seconds, out);
}

}  // namespace

void setClockOffsetMode(bool offsetMode) { g_offsetMode.store(offsetMode); }

void getLocalTime(SystemTime* out) {
  if (!out) return;
  int64_t ms = serviceNowMs();
  struct tm tm;
  localBrokenDown(ms, &tm);
  out->year = static_cast<uint16_t>(tm.tm_year + 1900);
  out->month = static_cast<uint16_t>(tm.tm_mon + 1);
  out->dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  out->day = static_cast<uint16_t>(tm.tm_mday);
  out->hour = static_cast<uint16_t>(tm.tm_hour);
  out->minute = static_cast<uint16_t>(tm.tm_min);
  out->second = static_cast<uint16_t>(tm.tm_sec);
  // Keeps milliseconds in 0..999 for negative ms: -1 gives ((-1 % 1000) + 1000) % 1000 = 999.
  out->milliseconds = static_cast<uint16_t>(((ms % 1000) + 1000) % 1000);
}

bool setLocalTime(const SystemTime* time) {
  if (!time || !isValid(*time)) return false;
  struct tm tm {};
  tm.tm_year = time->year - 1900;
  tm.tm_mon = time->month - 1;
  tm.tm_mday = time->day;
  tm.tm_hour = time->hour;
  tm.tm_min = time->minute;
  tm.tm_sec = time->second;
  // -1 lets mktime decide whether daylight saving time applies to the given local time.
  tm.tm_isdst = -1;
  errno = 0;
  time_t seconds = mktime(&tm);
  // -1 is also a valid result (one second before 1970), so only a set errno marks a failure.
  if (seconds == static_cast<time_t>(-1) && errno != 0) return false;
  int64_t wantedMs = static_cast<int64_t>(seconds) * 1000 + time->milliseconds;
  if (g_offsetMode.load()) {
    // After this store, serviceNowMs returns wantedMs plus the time elapsed since, and the system
    // clock stays untouched.
    g_offsetMs.store(wantedMs - realtimeMs());
    return true;
  }
  struct timespec ts;
  ts.tv_sec = seconds;
  ts.tv_nsec = static_cast<long>(time->milliseconds) * 1000000;
  return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

int64_t localEpochSeconds() {
  int64_t ms = serviceNowMs();
  struct tm tm;
  localBrokenDown(ms, &tm);
  // timegm reads the local fields as UTC. At UTC+2, 10:00 local gives the epoch seconds of 10:00
  // UTC.
  return static_cast<int64_t>(timegm(&tm));
}

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  // nanosleep writes the time still left into ts, so a retry after a signal sleeps only for the
  // rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int64_t monotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // CLOCK_MONOTONIC does not move when setLocalTime changes the wall clock, so waits measured with
  // it stay correct.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
