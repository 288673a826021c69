// The log writer: line format, appending, long messages, sharing and concurrent writers.
#include "service/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "service/process_values.h"
#include "tests/service/server_harness.h"

namespace {

namespace fs = std::filesystem;

class LogWriter : public ::testing::Test {
 protected:
  // resetProcessValues runs before the folders are copied in, because doing it afterwards would
  // clear them. The confinement root limits file access to the temporary folder.
  void SetUp() override {
    char pattern[] = "/tmp/hotel-log-XXXXXX";
    dir_ = mkdtemp(pattern);
    resetProcessValues();
    strcpy(dataDirectory, dir_.c_str());
    strcpy(logDirectory, dir_.c_str());
    platform::setConfinementRoot(dataDirectory);
    path_ = dir_ + "/" + kServiceLog;
  }
  // The globals and confinement root are restored so that later tests in the same process start
  // from defaults.
  void TearDown() override {
    resetProcessValues();
    platform::setConfinementRoot("");
    fs::remove_all(dir_);
  }
  std::string contents() const { return readWholeFile(path_); }

  std::string dir_, path_;
};

// The stamp is "YYYY/MM/DD-HH:MM:SS " followed by a blank: 4+1+2+1+2+1+2+1+2+1+2+1 = 20 bytes.
const std::regex kStamp("\\d{4}/\\d{2}/\\d{2}-\\d{2}:\\d{2}:\\d{2} ");

TEST_F(LogWriter, CreatesAppendsAndStampsEveryLine) {
  writeLogLine(kServiceLog, "数据库服务正常启动");
  std::string first = contents();
  ASSERT_GE(first.size(), 20u);
  EXPECT_TRUE(std::regex_match(first.substr(0, 20), kStamp)) << first;
  EXPECT_EQ(first.substr(20), std::string("数据库服务正常启动") + "\r\n");

  // Sixteen bytes are added behind the writer's back; the next line must go after them, at the
  // file's current end.
  writeWholeFile(path_, first + "changed outside\n");
  writeLogLine(kServiceLog, "");
  std::string both = contents();
  // "changed outside\n" is 15+1 = 16 bytes, and an empty message still costs 20 stamp bytes plus
  // "\r\n" = 22.
  ASSERT_EQ(both.size(), first.size() + 16 + 22);
  EXPECT_EQ(both.substr(first.size(), 16), "changed outside\n");
  EXPECT_TRUE(std::regex_match(both.substr(first.size() + 16, 20), kStamp));
  EXPECT_EQ(both.substr(both.size() - 2), "\r\n");
}

TEST_F(LogWriter, LongMessagesAreCutToTheLineWithoutSplittingACharacter) {
  static const struct {
    std::string message;
    size_t kept;
  } cases[] = {
      {std::string(1001, 'a'), 1001},
      {std::string(5000, 'b'), 1001},
      {std::string(1000, 'c') + "数", 1000},  // the double-byte character would end at 1002
  };
  for (const auto& c : cases) {
    // The file is removed for each case so it holds exactly one line.
    fs::remove(path_);
    writeLogLine(kServiceLog, c.message.c_str());
    std::string line = contents();
    // The 1001-byte limit applies to the message; for example, a 5000-byte message gives 20 + 1001
    // + 2 = 1023 bytes. The third case keeps 1000, because its last character would end at byte
    // 1002.
    ASSERT_EQ(line.size(), 20 + c.kept + 2);
    EXPECT_EQ(line.substr(20, c.kept), c.message.substr(0, c.kept));
  }
}

TEST_F(LogWriter, ReadersDoNotStopTheWriterButAnotherWriterDoes) {
  writeLogLine(kServiceLog, "one");
  // An open reader that shares both reading and writing must not block the writer.
  platform::FileHandle reader =
      platform::fileOpen(path_.c_str(), platform::kAccessRead,
                         platform::kShareRead | platform::kShareWrite, platform::kOpenExisting);
  ASSERT_NE(reader, platform::kInvalidFile);
  writeLogLine(kServiceLog, "two");
  platform::fileClose(reader);
  // A second handle that opens for writing and shares only reading blocks the writer's open, so
  // "three" is dropped with no error returned.
  platform::FileHandle writer = platform::fileOpen(path_.c_str(), platform::kAccessWrite,
                                                   platform::kShareRead, platform::kOpenExisting);
  ASSERT_NE(writer, platform::kInvalidFile);
  writeLogLine(kServiceLog, "three");
  platform::fileClose(writer);
  std::string text = contents();
  EXPECT_NE(text.find(" two\r\n"), std::string::npos);
  EXPECT_EQ(text.find("three"), std::string::npos);
}

TEST_F(LogWriter, ConcurrentWritersLoseNoLine) {
  // Six threads with 50 lines each must produce 300 complete lines.
  const int kThreads = 6, kLines = 50;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        writeLogLine(kServiceLog,
                     ("writer " + std::to_string(t) + " line " + std::to_string(i)).c_str());
    });
  for (std::thread& writer : writers) writer.join();
  std::string text = contents();
  size_t lines = 0;
  // Lines are counted by "\r\n", so an interleaved or torn line would change the count. The last
  // line of each writer must appear intact.
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t)
    EXPECT_NE(text.find(" writer " + std::to_string(t) + " line 49\r\n"), std::string::npos);
}

TEST_F(LogWriter, MissingLogFolderDropsTheLineSilently) {
  // LOG is never created under dir_: the writer neither creates the folder nor falls back to the
  // data folder.
  strcpy(logDirectory, (dir_ + "/LOG").c_str());
  writeLogLine(kServiceLog, "lost");
  EXPECT_FALSE(fs::exists(dir_ + "/LOG"));
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
