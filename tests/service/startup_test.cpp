// Start-up: configuration from the registry file, the working folders, the data source
// entry, the hotel name and the failures that stop or do not stop the process.
#include "service/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/file.h"
#include "service/log.h"
#include "service/process_values.h"
#include "tests/service/server_harness.h"

namespace {

namespace fs = std::filesystem;

TEST(StartUp, CreatesFoldersRegistersTheDataSourceAndKeepsOtherSections) {
  // The existing ini has a lower-case [vfp] section pointing elsewhere, plus an unrelated section
  // and its entry in [ODBC Data Sources]. Both unrelated parts must survive.
  ServerSettings settings;
  settings.odbcIni =
      "[ODBC Data Sources]\nOther=Some Driver\n\n[vfp]\nDriver=Old\nSourceDB=/old\n"
      "[Other]\nDriver=Some Driver\nDatabase=/x\n";
  ServerHarness server(settings);
  ASSERT_TRUE(server.start()) << server.stderrText();
  for (const char* folder : {"OA", "JPGW", "LOG"})
    EXPECT_TRUE(fs::is_directory(server.dataDir() + "/" + folder)) << folder;
  EXPECT_NE(server.readLog().find(" 数据库服务正常启动\r\n"), std::string::npos);

  std::string ini = readWholeFile(server.odbcIniPath());
  EXPECT_NE(ini.find("[ODBC Data Sources]\nOther=Some Driver\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[Other]\nDriver=Some Driver\nDatabase=/x\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("/old"), std::string::npos) << ini;
  // The old VFP section is replaced, not duplicated: /old disappears and [VFP] now points SourceDB
  // at the data folder.
  EXPECT_NE(
      ini.find("[VFP]\nDriver=Microsoft Visual FoxPro Driver\nSourceDB=" + server.dataDir() + "\n"),
      std::string::npos)
      << ini;
}

TEST(StartUp, WithoutDataPathLogsInTheWorkingFolderAndStillServes) {
  ServerSettings settings;
  settings.dataPath = false;
  // Without DataPath the server looks for SYSTEM.DBF in the working folder, so it is placed there
  // for start-up to succeed.
  settings.systemDbfInWorkDir = true;
  ServerHarness server(settings);
  ASSERT_TRUE(server.start()) << server.stderrText();
  std::string log = readWholeFile(server.workDir() + "/" + kServiceLog);
  EXPECT_NE(log.find(" 读注册表失败,请重新安装服务程序\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 数据库服务正常启动\r\n"), std::string::npos) << log;
  // The LOG folder is only created under the data folder when DataPath is known.
  EXPECT_FALSE(fs::exists(server.dataDir() + "/LOG"));
}

TEST(StartUp, MissingSystemTableEndsTheProcessWithMinusOne) {
  ServerSettings settings;
  settings.systemDbf = false;
  ServerHarness server(settings);
  // An exit code of -1 is seen by the parent as 255, its low eight bits.
  EXPECT_EQ(server.runToExit(5000), 255);
  std::string log = server.readLog();
  EXPECT_NE(log.find(" 读酒店信息失败,请检查SYSTEM.DBF文件\r\n"), std::string::npos) << log;
  // The normal start-up message must be absent, proving start-up stopped before it.
  EXPECT_EQ(log.find("数据库服务正常启动"), std::string::npos);
}

TEST(StartUp, BadOptionsAreRefused) {
  // Each option is followed by "x". For example, "--idle-wait-ms x" gives a non-numeric value, and
  // the server must exit with usage status 2.
  for (const char* bad : {"--port=1", "--clock", "--idle-wait-ms"}) {
    ServerHarness server;
    ASSERT_FALSE(server.start({bad, "x"})) << bad;
    // start has already reaped the exit, so waitExit returns the cached status.
    EXPECT_EQ(server.waitExit(1000), 2) << bad;
  }
}

// In process: the hotel name as start-up reads it from SYSTEM.DBF.
TEST(StartUp, HotelNameIsCutAtTheFirstBlankAndToItsBuffer) {
  // Names stop at the first blank and at 31 bytes of a 32-byte buffer. The 36-character field
  // keeps its first 31 characters, and the 16th double-byte character would need bytes 31 and 32,
  // so only 15 remain.
  static const struct {
    const char* field;
    int width;
    const char* name;
  } cases[] = {
      {"Grand Hotel", 30, "Grand"},
      {"金陵饭店 南楼", 30, "金陵饭店"},
      {"", 30, ""},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 40, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
      // 16 double-byte characters: the 16th would be split by the 31-byte cut.
      {"一二三四五六七八九十一二三四五六", 40, "一二三四五六七八九十一二三四五"},
  };
  char pattern[] = "/tmp/hotel-name-XXXXXX";
  std::string dir = mkdtemp(pattern);
  for (const auto& c : cases) {
    writeWholeFile(dir + "/SYSTEM.DBF", systemDbfBytes(c.field, c.width));
    // The globals are reset for each case before the folders are copied in, and the confinement
    // root is set to the temporary folder.
    resetProcessValues();
    strcpy(dataDirectory, dir.c_str());
    strcpy(logDirectory, dir.c_str());
    platform::setConfinementRoot(dataDirectory);
    // A non-empty name is set first, so the empty-field case proves readHotelName really wrote an
    // empty name.
    setHotelName("before");
    ASSERT_EQ(readHotelName(), 0) << c.field;
    char name[32];
    getHotelName(name);
    EXPECT_STREQ(name, c.name) << c.field;
  }
  fs::remove(dir + "/SYSTEM.DBF");
  // With SYSTEM.DBF gone, reading the name fails with -1.
  EXPECT_EQ(readHotelName(), -1);
  resetProcessValues();
  platform::setConfinementRoot("");
  fs::remove_all(dir);
}

}  // namespace
