// The command-line client against a running server: what each subcommand prints and its
// exit status (0, 1 no server, 2 usage, 3 negative status).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/service/server_harness.h"

namespace {

// Runs hotelcli with arguments; returns the exit status and fills out with its stdout.
int runClient(const std::string& arguments, std::string* out) {
  std::string command = HOTEL_BUILD_DIR "/hotelcli " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  out->clear();
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, got);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HotelCli, SubcommandsPrintTheReplyAndExitByItsStatus) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.stderrText();
  std::string at = "--port " + std::to_string(server.port()) + " ";
  static const struct {
    std::string arguments;
    int exitStatus;
    std::string printed;  // a piece of stdout
  } cases[] = {
      {"setclock \"2031-02-03 04:05:06\"", 0, "server clock now 2031-02-03 04:05:0"},
      {"clock", 0, "2031-02-03 04:05:"},
      {"bizdate", 0, "no business date yet (status 1)"},
      {"raw --command 404 --sub 7 --text hello --row-count 9 --aux-name K.DBF", 0,
       "command      404\nsubCommand   7\nstatus       0\ntext         \"hello\"\n"
       "byteCount    0\nrowCount     9\n"},
      {"raw --command 404 --aux-name K.DBF", 0, "tail         4B 2E 44 42 46 00"},
      {"raw --command 120 --sub 102", 3, "status       -1\n"},
      {"raw --sub 1", 2, ""},
      {"setclock 2031-02-03", 2, ""},
      {"nosuch", 2, ""},
      {"clock --help", 0, "usage: hotelcli"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(runClient(at + c.arguments, &out), c.exitStatus) << c.arguments;
    EXPECT_NE(out.find(c.printed), std::string::npos) << c.arguments << "\n" << out;
  }
  std::string out;
  EXPECT_EQ(runClient("--port " + std::to_string(freePort()) + " clock", &out), 1);
}

}  // namespace
