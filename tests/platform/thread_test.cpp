// Waitable threads: timed waits, waiting forever, and releasing a running thread.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"

using namespace platform;

namespace {

void waitForFlag(void* argument) {
  auto* flag = static_cast<std::atomic<int>*>(argument);
  while (flag->load() == 0) sleepMs(1);
  flag->store(2);
}

}  // namespace

TEST(Thread, TimedWaitEndsWhenTheThreadDoes) {
  std::atomic<int> flag{0};
  ThreadHandle* thread = threadStart(waitForFlag, &flag);
  ASSERT_NE(thread, nullptr);
  int64_t start = monotonicMs();
  EXPECT_FALSE(threadWait(thread, 50));
  EXPECT_GE(monotonicMs() - start, 50);
  EXPECT_FALSE(threadWait(thread, 0));
  flag.store(1);
  EXPECT_TRUE(threadWait(thread, -1));
  EXPECT_EQ(flag.load(), 2);
  EXPECT_TRUE(threadWait(thread, 0));  // stays ended
  threadRelease(thread);
}

TEST(Thread, ReleasedThreadRunsOn) {
  static std::atomic<int> flag;  // outlives the test: the thread may end after it
  flag.store(0);
  ThreadHandle* thread = threadStart(waitForFlag, &flag);
  ASSERT_NE(thread, nullptr);
  threadRelease(thread);
  flag.store(1);
  for (int i = 0; i < 2000 && flag.load() != 2; ++i) sleepMs(1);
  EXPECT_EQ(flag.load(), 2);
  EXPECT_EQ(threadStart(nullptr, nullptr), nullptr);
}
