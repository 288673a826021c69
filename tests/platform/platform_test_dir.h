// A fresh temporary folder per test, made the confinement root and the working directory;
// both are restored and the folder removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file.h"

// Fixture giving each test a fresh temporary folder, made both the confinement root and the
// working directory.
class PlatformDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/platform_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char real[PATH_MAX];
    // realpath follows symbolic links, so root_ is the folder's canonical absolute path.
    ASSERT_NE(realpath(pattern, real), nullptr);
    root_ = real;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previousCwd_ = cwd;
    ASSERT_EQ(chdir(root_.c_str()), 0);
    platform::setConfinementRoot(root_.c_str());
  }
  // TearDown undoes SetUp in reverse order: it clears the root, returns to the previous directory,
  // then removes the folder. The error_code overload means a failed remove does not throw.
  void TearDown() override {
    platform::setConfinementRoot("");
    if (chdir(previousCwd_.c_str()) != 0) perror("chdir");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // path concatenates the name as given, with no case folding, so writeFile and readFile use exact
  // names.
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  void writeFile(const std::string& relative, const std::string& content) const {
    std::ofstream(path(relative), std::ios::binary) << content;
  }
  std::string readFile(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  std::string previousCwd_;
};
