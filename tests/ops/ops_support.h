// Support for the operations tests: shell commands run with their output captured, scratch
// folders, and the paths of the source tree and the build. Whole files are read with the
// service harness's readWholeFile. Single-threaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/service/server_harness.h"

namespace ops {

namespace fs = std::filesystem;

const std::string kSource = HOTEL_SOURCE_DIR;
const std::string kBuild = HOTEL_BUILD_DIR;

struct Outcome {
  int status = -1;  // the exit status, or -1 when the command did not end normally
  std::string out;  // standard output and standard error together
};

// Runs a command line with /bin/sh.
inline Outcome runShell(const std::string& command) {
  Outcome run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// text as one word for /bin/sh, quotes inside it kept.
inline std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

inline void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A UTF-8 literal (u8"...") as a std::string: the test sources compile other literals to GBK.
inline std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A registry file naming dataDir as the data directory.
inline std::string registryText(const std::string& dataDir) {
  return "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WinSys]\nDataPath=" + dataDir + "\n";
}

// A folder under /tmp, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/hotel-ops-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace ops
