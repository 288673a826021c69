// Support for the hotelcli tests: the service harness (compiled into this test program), a
// runner for the built hotelcli, and a reader for its --json output. Single-threaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/service/server_harness.h"

struct CliRun {
  int exitStatus = -1;
  std::string out;  // stdout
};

// Runs HOTEL_BUILD_DIR/hotelcli --port port arguments in folder with a UTF-8 locale; stderr
// is dropped. arguments are shell words (quote them).
CliRun runCli(uint16_t port, const std::string& arguments, const std::string& folder = ".");

// A JSON value as hotelcli writes them: objects, arrays, strings and integers.
struct Json {
  enum Kind { kNone, kNumber, kString, kArray, kObject } kind = kNone;
  long long number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // A member (kNone when missing).
  const Json& operator[](const std::string& key) const;
  bool has(const std::string& key) const { return members.count(key) > 0; }
};

// Parses one JSON text; false on a syntax error or trailing bytes.
bool parseJson(const std::string& text, Json* value);

namespace fs = std::filesystem;

// A UTF-8 literal (u8"...") as a std::string: the test sources compile other literals to GBK.
inline std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A test against the service serving the demo hotel, with a scratch folder for local files.
class HotelCliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs hotelcli with --json added; expects the exit status and one JSON object on stdout.
  Json json(const std::string& arguments, int exitStatus);
  CliRun run(const std::string& arguments) { return runCli(server.port(), arguments, folder); }
  std::string local(const std::string& name) const { return folder + "/" + name; }

  ServerHarness server;
  std::string folder;
};
