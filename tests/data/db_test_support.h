// Test support for the ODBC layer and the export: a fresh data directory per test with its
// LOG folder, an odbc.ini whose [VFP] data source points at it, the process-wide folders set,
// and a small writer of raw Visual FoxPro tables. One test process, one thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "service/log.h"
#include "service/process_values.h"

namespace dbtest {

struct Field {
  const char* name;
  char type;  // C N D L
  int width;
  int decimals;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline void putU16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
inline void putU32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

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
  int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 264;
  int recordLength = 1;
  for (const Field& f : fields) recordLength += f.width;
  std::string bytes(headerLength, '\0');
  bytes[0] = 0x30;
  bytes[1] = 126, bytes[2] = 3, bytes[3] = 1;
  putU32(&bytes, 4, static_cast<uint32_t>(rows.size()));
  putU16(&bytes, 8, static_cast<uint16_t>(headerLength));
  putU16(&bytes, 10, static_cast<uint16_t>(recordLength));
  bytes[29] = 0x7A;
  int displacement = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t at = 32 + 32 * i;
    memcpy(&bytes[at], fields[i].name, strlen(fields[i].name));
    bytes[at + 11] = fields[i].type;
    putU32(&bytes, at + 12, static_cast<uint32_t>(displacement));
    bytes[at + 16] = static_cast<char>(fields[i].width);
    bytes[at + 17] = static_cast<char>(fields[i].decimals);
    displacement += fields[i].width;
  }
  bytes[32 + 32 * fields.size()] = 0x0D;
  for (const auto& row : rows) {
    bytes += ' ';
    for (size_t i = 0; i < fields.size(); ++i) bytes += storedValue(fields[i], row[i]);
  }
  bytes += '\x1A';
  writeFile(path, bytes);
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
