// Test helpers for the DBF table tests: a fresh data directory per test and small Visual
// FoxPro tables written as raw bytes, so that the tests depend on nothing but the file layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "service/process_values.h"

namespace dbftest {

struct FieldDef {
  const char* name;
  char type;
  int width;
  int decimals = 0;
};

inline void putLe(std::string& s, size_t at, uint64_t v, int size) {
  for (int i = 0; i < size; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A free table: header, descriptors, 0x0D and 263 zero bytes, the records, 0x1A. Each record
// is given as one value per field, blank-padded to the field's width (binary values must have
// the exact width); `deleted` marks records with "*".
inline std::string tableBytes(const std::vector<FieldDef>& fields,
                              const std::vector<std::vector<std::string>>& records,
                              uint8_t flags = 0, const std::vector<bool>& deleted = {}) {
  int recordLength = 1;
  for (const FieldDef& f : fields) recordLength += f.width;
  size_t headerLength = 32 + 32 * fields.size() + 264;
  std::string s(headerLength, '\0');
  s[0] = 0x30;
  s[1] = 26;
  s[2] = 3;
  s[3] = 1;
  putLe(s, 4, records.size(), 4);
  putLe(s, 8, headerLength, 2);
  putLe(s, 10, recordLength, 2);
  s[28] = static_cast<char>(flags);
  s[29] = 0x7A;
  int displacement = 1;
  for (size_t i = 0; i < fields.size(); i++) {
    size_t d = 32 + 32 * i;
    std::memcpy(&s[d], fields[i].name, std::strlen(fields[i].name));
    s[d + 11] = fields[i].type;
    putLe(s, d + 12, displacement, 4);
    s[d + 16] = static_cast<char>(fields[i].width);
    s[d + 17] = static_cast<char>(fields[i].decimals);
    displacement += fields[i].width;
  }
  s[32 + 32 * fields.size()] = 0x0D;
  for (size_t r = 0; r < records.size(); r++) {
    s += (r < deleted.size() && deleted[r]) ? '*' : ' ';
    for (size_t i = 0; i < fields.size(); i++) {
      std::string v = i < records[r].size() ? records[r][i] : "";
      v.resize(fields[i].width, ' ');
      s += v;
    }
  }
  s += '\x1A';
  return s;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Each test gets its own data directory, confined and set as the service's data directory.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir = (std::filesystem::temp_directory_path() /
           ("dbf_test_" + std::to_string(random()) + std::to_string(random())))
              .string();
    std::filesystem::create_directories(dir);
    platform::setConfinementRoot(dir.c_str());
    std::strcpy(dataDirectory, dir.c_str());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // Host path of a file in the data directory.
  std::string file(const std::string& name) const { return dir + "/" + name; }

  std::string dir;
};

}  // namespace dbftest
