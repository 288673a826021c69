// Companion programs: command-line splitting, starting a program found by name in its folder,
// and seeing it run and end.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform_test_dir.h"

using namespace platform;
using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheOriginalRules) {
  struct {
    const char* line;
    Args args;
  } cases[] = {
      {"1", {"1"}},
      {"", {}},
      {"   ", {}},
      {"a  b\tc ", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"\"\" x", {"", "x"}},
      {"a\\\\b", {"a\\\\b"}},             // backslashes not before a quote stay
      {"a\\\"b", {"a\"b"}},               // \" is a quote
      {"a\\\\\"b c\"", {"a\\b c"}},       // \\" is a backslash and a grouping quote
      {"a\\\\\\\"b", {"a\\\"b"}},         // \\\" is a backslash and a quote
      {"\"a\"\"b\" c", {"a\"b c"}},       // "" inside quotes: a quote, and the group ends
      {"\"a\"\"\"b\" c", {"a\"b", "c"}},  // """ inside quotes: a quote, still grouped
      {"C:\\Hotel\\Data 9", {"C:\\Hotel\\Data", "9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

class ProcessTest : public PlatformDirTest {};

TEST_F(ProcessTest, StartsByNameAndIsSeenRunningUntilItEnds) {
  // A unique name, so that other programs on the machine cannot answer for it.
  std::string name = "Pt" + std::to_string(getpid() % 100000) + ".Exe";
  std::string upper = "PT" + std::to_string(getpid() % 100000) + ".EXE";
  writeFile(name,
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.tmp\n"
            "pwd >> args.tmp\n"
            "mv args.tmp args.txt\n"
            "sleep 1\n");
  ASSERT_EQ(chmod(path(name).c_str(), 0755), 0);
  ASSERT_EQ(chdir("/"), 0);  // the program must run in the folder given, not ours

  EXPECT_FALSE(isProcessRunning(upper.c_str()));
  EXPECT_EQ(startProgram(upper.c_str(), "1 \"two words\" a\\\"b", root_.c_str()), 42);
  bool sawRunning = false;
  for (int i = 0; i < 300 && !std::filesystem::exists(path("args.txt")); ++i) {
    sawRunning = sawRunning || isProcessRunning(upper.c_str());
    sleepMs(10);
  }
  EXPECT_TRUE(sawRunning || isProcessRunning(upper.c_str()));
  EXPECT_EQ(readFile("args.txt"), "[1]\n[two words]\n[a\"b]\n" + root_ + "\n");
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !isProcessRunning(upper.c_str());
    if (!ended) sleepMs(10);
  }
  EXPECT_TRUE(ended);
}

TEST_F(ProcessTest, MissingOrUnusableProgramsAreReported) {
  writeFile("plain.exe", "not executable");
  std::filesystem::create_directory(path("Folder.EXE"));
  EXPECT_EQ(startProgram("VORT.EXE", "1", root_.c_str()), 2);
  EXPECT_EQ(startProgram("plain.exe", "", root_.c_str()), 2);
  EXPECT_EQ(startProgram("folder.exe", "", root_.c_str()), 2);
  writeFile("broken.exe", "#!/nonexistent/interpreter\n");
  ASSERT_EQ(chmod(path("broken.exe").c_str(), 0755), 0);
  EXPECT_EQ(startProgram("BROKEN.EXE", "", root_.c_str()), 31);
  EXPECT_EQ(startProgram("true", "", root_.c_str()), 42);  // found along PATH
  EXPECT_FALSE(isProcessRunning(""));
}
