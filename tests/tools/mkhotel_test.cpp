// The demo hotel generator run as a program: same arguments give the same bytes, the tables
// have the reference layout and keep the cross-table rules (checked independently by
// check_hotel.py over dbfread), and bad arguments are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/service/server_harness.h"

namespace fs = std::filesystem;

namespace {

const std::string kGenerator = HOTEL_BUILD_DIR "/mkhotel";
const std::string kChecker = HOTEL_SOURCE_DIR "/tests/tools/check_hotel.py";

class MkhotelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("mkhotel_test_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs a command with its output captured; returns its exit status.
  int run(const std::string& command, std::string* output = nullptr) {
    fs::path out = root_ / "output.txt";
    int rc = std::system((command + " > '" + out.string() + "' 2>&1").c_str());
    if (output) *output = readWholeFile(out);
    // The status of a normal exit sits in the second byte; a signal leaves the low bits set.
    return (rc == -1 || (rc & 0x7F) != 0) ? -1 : (rc >> 8) & 0xFF;
  }
  int generate(const std::string& dir, const std::string& args, std::string* output = nullptr) {
    return run(kGenerator + " '" + (root_ / dir).string() + "' " + args, output);
  }

  fs::path root_;
};

TEST_F(MkhotelTest, SameArgumentsGiveTheSameBytes) {
  const std::string args = "--rooms 40 --days 30 --seed 5 --end 20260115";
  std::string summary;
  ASSERT_EQ(generate("a", args, &summary), 0) << summary;
  EXPECT_NE(summary.find("mkhotel: 21 tables, "), std::string::npos) << summary;
  EXPECT_NE(summary.find(", HZKU 30, "), std::string::npos) << summary;
  // A second run into a folder holding older tables, one under a lower-case name, replaces them.
  fs::create_directories(root_ / "b");
  std::ofstream(root_ / "b" / "xfku.dbf") << "old";
  ASSERT_EQ(generate("b", "--rooms 12 --days 3", nullptr), 0);
  ASSERT_EQ(generate("b", args), 0);

  int tables = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "a")) {
    std::string name = entry.path().filename().string();
    std::string bytes = readWholeFile(entry.path());
    EXPECT_EQ(bytes, readWholeFile(root_ / "b" / name)) << name;
    // The last-update date is the hotel's own date, not the day of the run.
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(1, 3), std::string("\x1A\x01\x0F", 3)) << name;
    ++tables;
  }
  EXPECT_EQ(tables, 21);
  EXPECT_FALSE(fs::exists(root_ / "b" / "xfku.dbf"));

  ASSERT_EQ(generate("c", "--rooms 40 --days 30 --seed 6 --end 20260115"), 0);
  EXPECT_NE(readWholeFile(root_ / "a" / "XFKU.DBF"), readWholeFile(root_ / "c" / "XFKU.DBF"))
      << "the seed changes the hotel";
}

TEST_F(MkhotelTest, GeneratedHotelsAreConsistent) {
  static const struct {
    const char* args;
    const char* openDay;
  } cases[] = {
      {"--rooms 10 --days 1 --seed 3 --end 20260101", "20260101"},
      {"--rooms 40 --days 45 --seed 11 --end 20240302", "20240302"},  // across 29 February
      {"--rooms 150 --days 120 --seed 2 --end 20251231", "20251231"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string dir = "h" + std::to_string(n++), output;
    ASSERT_EQ(generate(dir, c.args, &output), 0) << output;
    int rc = run("/usr/bin/python3 '" + kChecker + "' '" + (root_ / dir).string() + "'", &output);
    EXPECT_EQ(rc, 0) << c.args << "\n" << output;
    EXPECT_NE(output.find(std::string("open day ") + c.openDay), std::string::npos) << output;
  }
}

TEST_F(MkhotelTest, RefusesBadArguments) {
  static const char* const cases[] = {
      "",                   // no folder
      "'%s' --rooms 9",     // too few rooms
      "'%s' --rooms 2001",  // too many
      "'%s' --days 0",
      "'%s' --rooms 2000 --days 2501",  // tables past 2 GB
      "'%s' --days",
      "'%s' --seed -1",
      "'%s' --end 20260230",  // no such day
      "'%s' --end 2026011",
      "'%s' --end 2026011x",
      "'%s' --rooms 10x",
      "'%s' --colour blue",
      "'%s' other-folder",
  };
  std::string dir = (root_ / "bad").string();
  for (const char* c : cases) {
    std::string args(c);
    size_t at = args.find("%s");
    if (at != std::string::npos) args.replace(at, 2, dir);
    std::string output;
    EXPECT_EQ(run(kGenerator + " " + args, &output), 2) << args;
    EXPECT_NE(output.find("usage: mkhotel"), std::string::npos) << args;
    EXPECT_FALSE(fs::exists(dir)) << args;
  }
}

}  // namespace
