// Local time in offset mode: setting it moves the service's clock only; invalid times are
// refused without a change.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

using namespace platform;

namespace {

SystemTime makeTime(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  SystemTime t{};
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.milliseconds = ms;
  t.dayOfWeek = 3;  // ignored when setting
  return t;
}

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { setClockOffsetMode(true); }
  void TearDown() override {
    // Back to the real time: set the offset from the system's own local time.
    setClockOffsetMode(false);
    SystemTime now;
    getLocalTime(&now);
    setClockOffsetMode(true);
    setLocalTime(&now);
    setClockOffsetMode(false);
  }
};

}  // namespace

TEST_F(ClockTest, OffsetModeSetsTheServiceClockOnly) {
  time_t before = time(nullptr);
  SystemTime wanted = makeTime(2030, 6, 15, 12, 34, 56, 500);
  ASSERT_TRUE(setLocalTime(&wanted));
  SystemTime now;
  getLocalTime(&now);
  EXPECT_EQ(now.year, 2030);
  EXPECT_EQ(now.month, 6);
  EXPECT_EQ(now.day, 15);
  EXPECT_EQ(now.dayOfWeek, 6);  // a Saturday
  EXPECT_EQ(now.hour, 12);
  EXPECT_EQ(now.minute, 34);
  EXPECT_LE(now.second, 58);
  EXPECT_GE(now.second, 56);
  int64_t expected = 1907757296;  // 2030-06-15 12:34:56 read as UTC
  EXPECT_GE(localEpochSeconds(), expected);
  EXPECT_LE(localEpochSeconds(), expected + 2);
  EXPECT_LE(time(nullptr) - before, 2);  // the system clock did not move
}

TEST_F(ClockTest, InvalidTimesChangeNothing) {
  SystemTime base = makeTime(2024, 2, 29, 23, 59, 0);  // a leap day
  ASSERT_TRUE(setLocalTime(&base));
  SystemTime invalid[] = {
      makeTime(2024, 13, 1, 0, 0, 0),  makeTime(2024, 0, 1, 0, 0, 0),
      makeTime(2023, 2, 29, 0, 0, 0),  makeTime(2100, 2, 29, 0, 0, 0),
      makeTime(2024, 4, 31, 0, 0, 0),  makeTime(2024, 1, 0, 0, 0, 0),
      makeTime(2024, 1, 1, 24, 0, 0),  makeTime(2024, 1, 1, 0, 60, 0),
      makeTime(2024, 1, 1, 0, 0, 60),  makeTime(2024, 1, 1, 0, 0, 0, 1000),
      makeTime(1600, 12, 31, 0, 0, 0),
  };
  for (const SystemTime& t : invalid) {
    EXPECT_FALSE(setLocalTime(&t)) << t.year << "-" << t.month << "-" << t.day << " " << t.hour
                                   << ":" << t.minute << ":" << t.second << "." << t.milliseconds;
  }
  SystemTime now;
  getLocalTime(&now);
  EXPECT_EQ(now.year, 2024);
  EXPECT_EQ(now.month, 2);
  EXPECT_EQ(now.day, 29);
  EXPECT_FALSE(setLocalTime(nullptr));
}

TEST(Clock, MonotonicMeasuresSleeps) {
  int64_t start = monotonicMs();
  sleepMs(30);
  int64_t elapsed = monotonicMs() - start;
  EXPECT_GE(elapsed, 30);
  EXPECT_LT(elapsed, 2000);
}
