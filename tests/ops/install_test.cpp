// Installation and operation as an administrator meets them: `make install` into a staging
// root and `make uninstall`, the installed programs run by hand, `socketserver --check` on a
// good and on broken configurations, `--log-stderr` for the journal, and hotelcli's --help.
#include <csignal>
#include <functional>
#include <regex>
#include <vector>

#include "platform/net.h"
#include "service/log.h"
#include "tests/ops/ops_support.h"
#include "tests/service/server_harness.h"

namespace {

using namespace ops;

// The command runs make in the source tree against the test's build folder, with DESTDIR as the
// staging root; every path is passed through shellWord. For example, stage "/tmp/hotel-ops-ab12"
// and target "install" give "make -s -C '<source>' -o build -o deps BUILD='<build>'
// DESTDIR='/tmp/hotel-ops-ab12' install".
std::string makeCommand(const std::string& stage, const std::string& target) {
  // -o: the build is the test's own; install only copies what it made.
  return "make -s -C " + shellWord(kSource) + " -o build -o deps BUILD=" + shellWord(kBuild) +
         " DESTDIR=" + shellWord(stage) + " " + target;
}

// Installs into a scratch root, checks each installed piece, runs the staged programs by hand,
// then installs again and uninstalls, checking what stays.
TEST(Install, StagedInstallRunsByHandAndUninstallTakesItAway) {
  ScratchDir stage;
  Outcome installed = runShell(makeCommand(stage.path(), "install"));
  ASSERT_EQ(installed.status, 0) << installed.out;

  struct Piece {
    std::string path;
    fs::perms mode;
  };
  // Paths are relative to the staging root. The registry file is the one piece expected to survive
  // uninstall, as the loop after the uninstall checks.
  const std::vector<Piece> pieces = {
      {"/usr/local/bin/socketserver", fs::perms(0755)},
      {"/usr/local/bin/hotelcli", fs::perms(0755)},
      {"/usr/local/bin/mkhotel", fs::perms(0755)},
      {"/usr/local/lib/libhotelvfp.so", fs::perms(0755)},
      {"/etc/systemd/system/socketserver.service", fs::perms(0644)},
      {"/etc/socketserver/registry.ini", fs::perms(0644)},
  };
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.path);
    // ASSERT ends the whole test at the first missing piece, so the mode check below never runs on
    // a file that is absent.
    ASSERT_TRUE(fs::is_regular_file(stage.path() + piece.path));
    // Masking with perms::all keeps only the 0777 permission bits, so set-id and sticky bits play
    // no part in the comparison.
    EXPECT_EQ(fs::status(stage.path() + piece.path).permissions() & fs::perms::all, piece.mode);
  }
  std::string unit = readWholeFile(stage / "etc/systemd/system/socketserver.service");
  // Each line is searched with a newline appended, so the expected text must end a line of the
  // unit file.
  for (const char* line : {"Type=notify", "Restart=on-failure", "WantedBy=multi-user.target",
                           "ExecStart=/usr/local/bin/socketserver --registry "
                           "/etc/socketserver/registry.ini --log-stderr",
                           "Environment=ODBCSYSINI=/etc"})
    EXPECT_NE(unit.find(std::string(line) + "\n"), std::string::npos) << line;
  // systemd's own reading of the unit, where the machine has it: no line it cannot parse.
  if (runShell("command -v systemd-analyze").status == 0) {
    // Only the exit of "command -v" decides whether this runs; the exit status of systemd-analyze
    // itself is not checked.
    Outcome verified = runShell("systemd-analyze verify --man=no " +
                                shellWord(stage / "etc/systemd/system/socketserver.service"));
    // The regex matches a "<unit>.service:<number>:" prefix, which ties a message to one line of
    // the unit. Other output, such as complaints about programs not yet at their unstaged paths,
    // passes.
    EXPECT_FALSE(std::regex_search(verified.out, std::regex("\\.service:[0-9]+:"))) << verified.out;
  }
  std::string drivers = readWholeFile(stage / "etc/odbcinst.ini");
  EXPECT_NE(drivers.find("[Microsoft Visual FoxPro Driver]\n"), std::string::npos) << drivers;
  // The driver path is the target path, not the staged one, because the file is read after
  // installation.
  EXPECT_NE(drivers.find("Driver=/usr/local/lib/libhotelvfp.so\n"), std::string::npos);

  // By hand: a hotel from the installed mkhotel, checked by the installed service.
  std::string bin = stage / "usr/local/bin/", registry = stage / "etc/socketserver/registry.ini";
  Outcome made = runShell(bin + "mkhotel " + shellWord(stage / "srv/hotel") + " --rooms 10 --days 2");
  ASSERT_EQ(made.status, 0) << made.out;
  // This overwrites the installed registry file so that it names the new hotel; the reinstall and
  // uninstall below must keep exactly this text.
  writeText(registry, registryText(stage / "srv/hotel"));
  // freePort gives a port that is free at this moment, so the port check inside --check does not
  // report a problem.
  Outcome checked = runShell(bin + "socketserver --check --registry " + shellWord(registry) +
                         " --port " + std::to_string(freePort()));
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("KFKU.DBF"), std::string::npos) << checked.out;

  // A second install leaves the edited registry file alone; so does uninstall.
  ASSERT_EQ(runShell(makeCommand(stage.path(), "install")).status, 0);
  EXPECT_EQ(readWholeFile(registry), registryText(stage / "srv/hotel"));
  Outcome removed = runShell(makeCommand(stage.path(), "uninstall"));
  ASSERT_EQ(removed.status, 0) << removed.out;
  // After uninstall, every piece must be gone except the edited registry file.
  for (const Piece& piece : pieces)
    EXPECT_EQ(fs::exists(stage.path() + piece.path), piece.path == "/etc/socketserver/registry.ini")
        << piece.path;
  EXPECT_EQ(readWholeFile(stage / "etc/odbcinst.ini").find("Visual FoxPro"), std::string::npos);
  // Uninstall must not touch the hotel's data.
  EXPECT_TRUE(fs::exists(stage / "srv/hotel/SYSTEM.DBF")) << "uninstall touched the data";
}

// With no edit to the registry file, uninstall removes both configuration folders entirely.
TEST(Install, UninstallOfAnUneditedInstallLeavesNoConfiguration) {
  ScratchDir stage;
  ASSERT_EQ(runShell(makeCommand(stage.path(), "install")).status, 0);
  ASSERT_EQ(runShell(makeCommand(stage.path(), "uninstall")).status, 0);
  EXPECT_FALSE(fs::exists(stage / "etc/socketserver"));
  EXPECT_FALSE(fs::exists(stage / "var/lib/socketserver"));
}

// --check on one demo hotel, changed per case into a broken configuration.
struct CheckCase {
  const char* name;
  // Receives the data folder and a pointer to the registry path. It may damage files or replace
  // the path itself, as "no registry file" does by appending ".missing".
  std::function<void(const std::string& data, std::string* registry)> breakIt;
  int status;
  // A substring that --check's combined output must contain.
  std::string said;  // expected in the output
};

TEST(Check, ReportsTheConfigurationAndEveryProblem) {
  // Set only by the "port taken" case, so that --check finds the port bound while it runs. It is
  // closed after each run.
  platform::Socket held = platform::kInvalidSocket;
  // One port serves every case, and only "port taken" binds it, so the other cases see it free.
  uint16_t port = freePort();
  const std::vector<CheckCase> cases = {
      {"good", [](const std::string&, std::string*) {}, 0, "\nok\n"},
      {"no registry file", [](const std::string&, std::string* r) { *r += ".missing"; }, 1,
       "registry file"},
      {"no DataPath",
       [](const std::string&, std::string* r) { writeText(*r, "[Drives]\nD=/srv\n"); }, 1,
       "no DataPath value"},
      {"data directory missing",
       [](const std::string& d, std::string* r) { writeText(*r, registryText(d + "/gone")); }, 1,
       "gone does not exist"},
      {"SYSTEM.DBF missing", [](const std::string& d, std::string*) { fs::remove(d + "/SYSTEM.DBF"); },
       1, "SYSTEM.DBF cannot be opened"},
      {"damaged table",
       [](const std::string& d, std::string*) { fs::resize_file(d + "/KFKU.DBF", 20); }, 1,
       "table KFKU.DBF cannot be read"},
      {"LOG is a file", [](const std::string& d, std::string*) { writeText(d + "/LOG", "x"); }, 1,
       "is not a directory"},
      {"port taken",
       [&](const std::string&, std::string*) { held = platform::listenTcp(port, 1); }, 1,
       "port " + std::to_string(port) + " cannot be opened"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh root and demo hotel, so damage from one case never reaches the next.
    ScratchDir root;
    std::string data = root / "data", registry = root / "registry.ini";
    fs::create_directories(data);
    ASSERT_TRUE(installDemoHotel(data));
    writeText(registry, registryText(data));
    c.breakIt(data, &registry);
    Outcome run = runShell(kBuild + "/socketserver --check --registry " + shellWord(registry) +
                       " --port " + std::to_string(port));
    // Resetting held after closing it means a later case, or the end of the test, never closes a
    // stale socket.
    if (held != platform::kInvalidSocket) platform::closeSocket(held);
    held = platform::kInvalidSocket;
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    if (c.status == 0) {
      // In the good case, KFKU.DBF is listed indented with its count of 20 records.
      EXPECT_TRUE(std::regex_search(run.out, std::regex("\n  KFKU\\.DBF +20 records\n")))
          << run.out;
      EXPECT_NE(run.out.find("hotel name: "), std::string::npos);
    } else {
      EXPECT_NE(run.out.find("problem: "), std::string::npos);
    }
    // The service log file is absent after every case, good or broken.
    EXPECT_FALSE(fs::exists(data + "/LOG/" + std::string(kServiceLog)))
        << "--check must not start the service";
  }
}

TEST(LogStandardError, EveryLogLineAlsoReachesStandardErrorInUtf8) {
  // Runs the same scenario with --log-stderr and without it; each expectation about standard error
  // depends on copied.
  for (bool copied : {true, false}) {
    SCOPED_TRACE(copied ? "--log-stderr" : "without");
    ServerHarness server;
    ASSERT_TRUE(server.start(copied ? std::vector<std::string>{"--log-stderr"}
                                    : std::vector<std::string>{}))
        << server.stderrText();
    // A client's line with a line end of its own must not forge a second journal line.
    Outcome logged = runShell("LC_ALL=C.UTF-8 " + kBuild + "/hotelcli --port " +
                              std::to_string(server.port()) + " errlog " +
                              shellWord("client\n2020/01/01-00:00:00 forged"));
    EXPECT_EQ(logged.status, 0) << logged.out;
    // Stopping is what writes the stop line that the loop below looks for.
    EXPECT_EQ(server.stop(SIGTERM, 10000), 0);
    // The log file keeps GBK (this literal compiles to GBK); standard error has UTF-8.
    EXPECT_NE(server.readLog().find("数据库服务正常启动"), std::string::npos);
    std::string shown = server.stderrText();
    for (const std::string& line : {utf8(u8" 数据库服务正常启动\n"), utf8(u8" 数据库服务停止\n")})
      EXPECT_EQ(shown.find(line) != std::string::npos, copied) << shown;
    // The client's embedded newline must arrive on standard error as a space, inside one line.
    EXPECT_EQ(shown.find(" client 2020/01/01-00:00:00 forged\n") != std::string::npos, copied)
        << shown;
    // No line of standard error may start with the forged timestamp, whichever mode is running.
    EXPECT_EQ(shown.find("\n2020/01/01"), std::string::npos) << shown;
  }
}

TEST(Hotelcli, EverySubcommandHasHelp) {
  Outcome overview = runShell(kBuild + "/hotelcli --help");
  ASSERT_EQ(overview.status, 0);
  // Subcommand entries in the overview are lines that start with two spaces and a lowercase name
  // followed by a space.
  std::regex entry("\n  ([a-z]+) ");
  std::vector<std::string> names;
  for (std::sregex_iterator it(overview.out.begin(), overview.out.end(), entry), end; it != end; ++it)
    names.push_back((*it)[1]);
  // Requiring at least 10 names catches a help layout that the regex no longer matches, where the
  // loop would otherwise check nothing.
  ASSERT_GE(names.size(), 10u) << overview.out;
  for (const std::string& name : names) {
    Outcome help = runShell(kBuild + "/hotelcli " + name + " --help");
    EXPECT_EQ(help.status, 0) << name;
    // rfind with position 0 returns 0 only when the output begins with "usage: hotelcli".
    EXPECT_EQ(help.out.rfind("usage: hotelcli", 0), 0u) << name << ": " << help.out;
    EXPECT_NE(help.out.find(" " + name + " "), std::string::npos) << help.out;
  }
}

}  // namespace
