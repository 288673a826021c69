// The hotel's data through a driver manager: the service registers the data source VFP in
// $ODBCSYSINI/odbc.ini, unixODBC loads the engine as a driver (libhotelvfp.so, named in
// odbcinst.ini), and isql and pyodbc reach the tables; pyodbc's rows for the audit's listing
// queries and its catalog are compared with the service's own results and the files.
#include "tests/ops/ops_support.h"
#include "tests/service/server_harness.h"

namespace {

using namespace ops;

const char kDriverSection[] = "[Microsoft Visual FoxPro Driver]\nDriver=" HOTEL_BUILD_DIR
                              "/libhotelvfp.so\n";

// Environment for programs that load the driver: a driver built with a sanitizer needs the
// sanitizer's runtime loaded first into programs that were not (isql, python3), and the C++
// runtime loaded with it, so that the sanitizer finds what it intercepts there.
std::string driverEnvironment() {
  Outcome runtimes = runShell("ldd " + shellWord(kBuild + "/libhotelvfp.so") +
                              " | grep -o '/[^ ]*lib\\(asan\\|tsan\\|stdc++\\)[^ ]*'");
  std::string sanitizer, cxx;
  std::istringstream lines(runtimes.out);
  for (std::string path; std::getline(lines, path);)
    (path.find("stdc++") != std::string::npos ? cxx : sanitizer) = path;
  if (sanitizer.empty()) return "";
  return "LD_PRELOAD=" + shellWord(sanitizer + " " + cxx) +
         " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
}

// The service over a demo hotel in which mkhotel planted every inconsistency the audit
// lists, so that each listing query has rows; its ODBC ini folder knows the driver.
class DriverManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Outcome kinds = runShell(kBuild + "/mkhotel --inject list");
    ASSERT_EQ(kinds.status, 0) << kinds.out;
    std::string names;
    std::istringstream lines(kinds.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) names += (names.empty() ? "" : ",") + line.substr(0, line.find(' '));
    Outcome made = runShell(kBuild + "/mkhotel " + shellWord(server.dataDir()) +
                        " --rooms 20 --days 10 --seed 3 --end 20261130 --inject " + names);
    ASSERT_EQ(made.status, 0) << made.out;
    writeText(etc() + "/odbcinst.ini", kDriverSection);
    ASSERT_TRUE(server.start()) << server.stderrText();
  }

  std::string etc() const { return server.root() + "/etc"; }
  // isql in batch mode with '|' between fields, the statements on its input.
  Outcome isql(const std::string& statements, const std::string& odbcDir,
               const std::string& environment = "") {
    writeText(server.root() + "/isql.in", statements);
    return runShell(environment + driverEnvironment() + "ODBCSYSINI=" + shellWord(odbcDir) +
                    " isql -b -v -d'|' VFP < " +
                    shellWord(server.root() + "/isql.in"));
  }

  ServerHarness server;
};

uint32_t recordCount(const std::string& table) {
  std::string header = readWholeFile(table).substr(0, 8);
  return header.size() < 8 ? 0
                           : static_cast<uint8_t>(header[4]) | static_cast<uint8_t>(header[5]) << 8 |
                                 static_cast<uint8_t>(header[6]) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(header[7])) << 24;
}

TEST_F(DriverManagerTest, IsqlReachesTheDataSourceTheServiceRegistered) {
  EXPECT_NE(readWholeFile(server.odbcIniPath()).find("SourceDB=" + server.dataDir() + "\n"),
            std::string::npos);
  struct Case {
    std::string statement, line;  // a whole line of isql's output
  };
  const std::vector<Case> cases = {
      {"SELECT COUNT(*) FROM XFKU", std::to_string(recordCount(server.dataDir() + "/XFKU.DBF"))},
      {"SELECT KFH,FJ FROM KFKU WHERE KFH='8101'", "8101|268"},
      {"help", "||KFKU|TABLE|"},                                       // SQLTables
      {"help KFKU", "||KFKU|FJ|2|Numeric|6|8|2|10|0|||2|||6|NO"},      // SQLColumns
      {"SELECT NOPE FROM KFKU", "[S0022][VFP Engine]SQL: Column 'NOPE' is not found."},
  };
  for (const Case& c : cases) {
    Outcome run = isql(c.statement + "\n", etc());
    EXPECT_NE(("\n" + run.out).find("\n" + c.line + "\n"), std::string::npos)
        << c.statement << ":\n" << run.out;
  }
}

TEST_F(DriverManagerTest, AMissingDataFolderFailsTheConnect) {
  std::string other = server.root() + "/other-etc";
  writeText(other + "/odbcinst.ini", kDriverSection);
  writeText(other + "/odbc.ini",
            "[VFP]\nDriver=Microsoft Visual FoxPro Driver\nSourceDB=" + server.root() + "/gone\n");
  Outcome run = isql("SELECT COUNT(*) FROM KFKU\n", other);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.out.find("does not exist"), std::string::npos) << run.out;
}

TEST_F(DriverManagerTest, AUserDataSourceReachesTheDriverToo) {
  // The data source only in the user's file (~/.odbc.ini, here through ODBCINI): found as the
  // driver manager finds it.
  std::string other = server.root() + "/user-etc", user = server.root() + "/user.ini";
  writeText(other + "/odbcinst.ini", kDriverSection);
  writeText(other + "/odbc.ini", "");
  writeText(user,
            "[VFP]\nDriver=Microsoft Visual FoxPro Driver\nSourceDB=" + server.dataDir() + "\n");
  Outcome run = isql("SELECT COUNT(*) FROM KFKU\n", other, "ODBCINI=" + shellWord(user) + " ");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, std::to_string(recordCount(server.dataDir() + "/KFKU.DBF")) + "\n");
}

TEST_F(DriverManagerTest, PyodbcAgreesWithTheServiceAndTheFiles) {
  Outcome run = runShell(driverEnvironment() + "ODBCSYSINI=" + shellWord(etc()) +
                         " /usr/bin/python3 " +
                     shellWord(kSource + "/tests/ops/odbc_compare.py") + " " +
                     shellWord(kBuild + "/hotelcli") + " " + std::to_string(server.port()) + " " +
                     shellWord(server.root()));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("ok   catalog: 21 tables"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ok   transactions"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("rows listed: 0\n"), std::string::npos) << "nothing was compared";
}

TEST_F(DriverManagerTest, BoundColumnsAreFilledByFetch) {
  Outcome run = runShell(driverEnvironment() + "ODBCSYSINI=" + shellWord(etc()) +
                         " /usr/bin/python3 " + shellWord(kSource + "/tests/ops/odbc_bind.py"));
  EXPECT_EQ(run.status, 0) << run.out;
}

TEST_F(DriverManagerTest, WritesThroughTheDriverAndTheServiceSeeEachOther) {
  std::string cli = kBuild + "/hotelcli --port " + std::to_string(server.port()) + " --json ";
  std::string price = "SELECT FJ FROM KFKU WHERE KFH='8101'";
  Outcome written = isql("UPDATE KFKU SET FJ=300 WHERE KFH='8101'\n", etc());
  ASSERT_EQ(written.status, 0) << written.out;
  Outcome seen = runShell(cli + "query " + shellWord(price));
  EXPECT_NE(seen.out.find("\"values\":[\"300.00\"]"), std::string::npos) << seen.out;

  ASSERT_EQ(runShell(cli + "exec " + shellWord("UPDATE KFKU SET FJ=310 WHERE KFH='8101'")).status, 0);
  EXPECT_EQ(isql(price + "\n", etc()).out, "310\n");
}

}  // namespace
