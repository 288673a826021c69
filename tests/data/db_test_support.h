// Test support for the ODBC layer and the export: a fresh data directory per test with its
// LOG folder, an odbc.ini whose [VFP] data source points at it, the process-wide folders set,
// and a small writer of raw Visual FoxPro tables. One test process, one thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "service/log.h"
#include "service/process_values.h"
#include "tests/data/dbf_test_util.h"

namespace dbtest {

// A column: name, type (C N D L), width, decimals.
using Field = dbftest::FieldDef;
using dbftest::readFile;
using dbftest::writeFile;

// One value as the table stores it: C left-aligned and blank-padded, N right-aligned, D and L
// as given; every value cut or padded to the field's width.
inline std::string storedValue(const Field& f, const std::string& v) {
  std::string out = v.substr(0, f.width);
  std::string pad(f.width - out.size(), ' ');
  return f.type == 'N' ? pad + out : out + pad;
}

// Writes a Visual FoxPro free table (version 0x30, code page 936) with the given rows.
inline void writeTable(const std::string& path, const std::vector<Field>& fields,
                       const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::vector<std::string>> stored;
  for (const auto& row : rows) {
    stored.emplace_back();
    for (size_t i = 0; i < fields.size(); ++i)
      stored.back().push_back(storedValue(fields[i], row[i]));
  }
  writeFile(path, dbftest::tableBytes(fields, stored));
}

// A fresh data directory for one test: folders, data source, process-wide values.
class DataDir {
 public:
  DataDir() {
    std::random_device random;
    root_ = (std::filesystem::temp_directory_path() /
             ("hoteldb-" + std::to_string(random()) + std::to_string(random())))
                .string();
    std::filesystem::create_directories(root_ + "/LOG");
    std::filesystem::create_directories(root_ + "/odbcini");
    writeFile(root_ + "/odbcini/odbc.ini",
              "[VFP]\nDriver=Microsoft Visual FoxPro Driver\nSourceDB=" + root_ + "\n");
    setenv("ODBCSYSINI", (root_ + "/odbcini").c_str(), 1);
    resetProcessValues();
    snprintf(dataDirectory, sizeof dataDirectory, "%s", root_.c_str());
    snprintf(logDirectory, sizeof logDirectory, "%s\\LOG", root_.c_str());
    platform::setConfinementRoot(root_.c_str());
  }
  ~DataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // The service log's lines, without their time stamps and line ends.
  std::vector<std::string> serviceLogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(root_ + "/LOG/" + kServiceLog));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t blank = line.find(' ');
      lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
    }
    return lines;
  }
  // Names of the files in the LOG folder that look like exports.
  std::vector<std::string> exportFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/LOG")) {
      std::string name = entry.path().filename().string();
      if (name.rfind("DBF", 0) == 0) names.push_back(name);
    }
    return names;
  }

 private:
  std::string root_;
};

}  // namespace dbtest
