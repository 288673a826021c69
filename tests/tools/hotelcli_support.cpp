// The service harness is compiled into the tools test program from its own source, since the
// tools tests link only the table library and the harness starts the service as a process.
#include "tests/tools/hotelcli_support.h"

#include <cstdio>

#include "tests/service/server_harness.h"

// Changes into folder, sets a UTF-8 locale and runs the built hotelcli. arguments are spliced in
// unquoted, so callers pass them already quoted as shell words.
CliRun runCli(uint16_t port, const std::string& arguments, const std::string& folder) {
  std::string command = "cd '" + folder +
                        "' && LANG=C.UTF-8 LC_ALL=C.UTF-8 " HOTEL_BUILD_DIR "/hotelcli --port " +
                        std::to_string(port) + " " + arguments + " 2>/dev/null";
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  // If popen fails, the result keeps its defaults: exitStatus -1 and empty output.
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  int status = pclose(pipe);
  // Only a normal exit gives a status; a process ended by a signal counts as -1.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const Json& Json::operator[](const std::string& key) const {
  // A shared empty value lets lookups chain, as in reply["first"]["status"]: a missing key gives
  // kNone, number 0 and empty text, and never throws.
  static const Json kMissing;
  auto found = members.find(key);
  return found == members.end() ? kMissing : found->second;
}

namespace {

// Recursive-descent reader over in; at is the cursor shared by all methods and always points at
// the next unread byte.
struct JsonReader {
  const std::string& in;
  size_t at = 0;

  void blanks() {
    while (at < in.size() && (in[at] == ' ' || in[at] == '\n' || in[at] == '\r' || in[at] == '\t'))
      ++at;
  }
  // Skips whitespace first, so callers never need to call blanks before a delimiter.
  bool take(char c) {
    blanks();
    if (at >= in.size() || in[at] != c) return false;
    ++at;
    return true;
  }
  bool string(std::string* out) {
    if (!take('"')) return false;
    while (at < in.size() && in[at] != '"') {
      char c = in[at++];
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at >= in.size()) return false;
      char e = in[at++];
      if (e == 'u') {
        if (at + 4 > in.size()) return false;
        unsigned code = std::stoul(in.substr(at, 4), nullptr, 16);
        at += 4;
        if (code >= 0x80) return false;  // hotelcli escapes control characters only
        *out += static_cast<char>(code);
      } else {
        *out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
    }
    return take('"');
  }
  // Only strings, arrays, objects and integers are read. An object member is created in members
  // before its value is parsed.
  bool value(Json* v) {
    blanks();
    if (at >= in.size()) return false;
    if (in[at] == '"') {
      v->kind = Json::kString;
      return string(&v->text);
    }
    if (in[at] == '[') {
      v->kind = Json::kArray;
      ++at;
      if (take(']')) return true;
      do {
        v->items.emplace_back();
        if (!value(&v->items.back())) return false;
      } while (take(','));
      return take(']');
    }
    if (in[at] == '{') {
      v->kind = Json::kObject;
      ++at;
      if (take('}')) return true;
      do {
        std::string key;
        if (!string(&key) || !take(':') || !value(&v->members[key])) return false;
      } while (take(','));
      return take('}');
    }
    size_t used = 0;
    try {
      // std::stoll reads only an integer prefix. A fractional part stays unread and makes the
      // caller's next take or the final length check fail.
      v->number = std::stoll(in.substr(at), &used);
    } catch (...) {
      return false;
    }
    v->kind = Json::kNumber;
    at += used;
    return true;
  }
};

}  // namespace

bool parseJson(const std::string& text, Json* value) {
  JsonReader reader{text};
  if (!reader.value(value)) return false;
  reader.blanks();
  // Only whitespace may follow the single value.
  return reader.at == text.size();
}

// The demo hotel must be installed in the data folder before the service starts; the client's
// scratch folder lies under the harness root.
void HotelCliTest::SetUp() {
  ASSERT_TRUE(installDemoHotel(server.dataDir()));
  ASSERT_TRUE(server.start()) << server.stderrText();
  folder = server.root() + "/client";
  fs::create_directories(folder);
}

void HotelCliTest::TearDown() {}  // the harness removes its folders, the client's included

// --json is prepended. Both checks are EXPECT, so on failure the test continues with whatever was
// parsed, possibly a kNone value.
Json HotelCliTest::json(const std::string& arguments, int exitStatus) {
  CliRun result = run("--json " + arguments);
  Json value;
  EXPECT_EQ(result.exitStatus, exitStatus) << arguments << "\n" << result.out;
  EXPECT_TRUE(parseJson(result.out, &value)) << arguments << "\n" << result.out;
  return value;
}
