// Test support for the consistency audit: a demo hotel made once by mkhotel and copied into a
// fresh data directory per test, the process-wide folders and the "VFP" data source pointed
// at that copy, SQL through the ODBC layer, and an independent reader of the report table.
// One test process, one thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/db_connection.h"
#include "platform/file.h"
#include "service/process_values.h"
#include "service/request_record.h"

namespace audittest {

namespace fs = std::filesystem;

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string uniqueTempPath(const char* stem) {
  std::random_device random;
  return (fs::temp_directory_path() /
          (std::string(stem) + std::to_string(random()) + std::to_string(random())))
      .string();
}

// The demo hotel every audit test starts from, generated on first use and removed when the
// test process ends.
inline const std::string& pristineHotel() {
  struct Pristine {
    std::string dir;
    Pristine() {
      std::string target = uniqueTempPath("audit-hotel-");
      std::string command = std::string(HOTEL_BUILD_DIR "/mkhotel ") + target +
                            " --rooms 20 --days 10 --seed 7 --end 20261201 >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0 && fs::exists(target + "/SYSTEM.DBF")) dir = target;
    }
    ~Pristine() {
      std::error_code ignored;
      if (!dir.empty()) fs::remove_all(dir, ignored);
    }
  };
  static Pristine pristine;
  return pristine.dir;
}

// One report row, trailing blanks of every column dropped.
struct Row {
  std::string titl, dbf1, fiel1, val1, dbf2, fiel2, val2;
  bool operator==(const Row& o) const {
    return titl == o.titl && dbf1 == o.dbf1 && fiel1 == o.fiel1 && val1 == o.val1 &&
           dbf2 == o.dbf2 && fiel2 == o.fiel2 && val2 == o.val2;
  }
};
inline void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.titl << "|" << r.dbf1 << "|" << r.fiel1 << "|" << r.val1 << "|" << r.dbf2 << "|"
      << r.fiel2 << "|" << r.val2 << "}";
}
inline Row okRow(const std::string& line) { return Row{line, "", "", "", "", "", ""}; }

inline std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Reads the live records of a report table straight from its bytes: header length and record
// count from the header, the seven columns at the displacements its descriptors give.
inline std::vector<Row> parseReport(const std::string& bytes) {
  std::vector<Row> rows;
  if (bytes.size() < 32) return rows;
  auto u16 = [&](size_t at) { return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8; };
  uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= uint32_t(uint8_t(bytes[4 + i])) << (8 * i);
  size_t headerLength = u16(8), recordLength = u16(10);
  size_t fields = (headerLength - 296) / 32;
  for (uint32_t n = 0; n < count; ++n) {
    size_t start = headerLength + n * recordLength;
    if (start + recordLength > bytes.size()) break;
    if (bytes[start] == '*') continue;
    std::vector<std::string> values;
    for (size_t f = 0; f < fields; ++f) {
      const char* d = bytes.data() + 32 + 32 * f;
      uint32_t displacement = 0;
      for (int i = 0; i < 4; ++i) displacement |= uint32_t(uint8_t(d[12 + i])) << (8 * i);
      values.push_back(rtrim(bytes.substr(start + displacement, uint8_t(d[16]))));
    }
    values.resize(7);
    rows.push_back(
        Row{values[0], values[1], values[2], values[3], values[4], values[5], values[6]});
  }
  return rows;
}

// A fresh copy of the demo hotel as the data directory, its data source, the connection.
// Makes root the service's data directory (with its LOG folder and an odbc.ini in the folder
// odbcIni naming it as the data source) and opens the database connection. false on failure.
inline bool connectHotel(const std::string& root, const std::string& odbcIni) {
  fs::create_directories(root + "/LOG");
  fs::create_directories(odbcIni);
  std::ofstream(odbcIni + "/odbc.ini")
      << "[VFP]\nDriver=Microsoft Visual FoxPro Driver\nSourceDB=" << root << "\n";
  setenv("ODBCSYSINI", odbcIni.c_str(), 1);
  resetProcessValues();
  snprintf(dataDirectory, sizeof dataDirectory, "%s", root.c_str());
  snprintf(logDirectory, sizeof logDirectory, "%s\\LOG", root.c_str());
  platform::setConfinementRoot(root.c_str());
  bool connected = dbConnect() == 1;
  if (!connected) ADD_FAILURE() << "dbConnect failed";
  return connected;
}

class Hotel {
 public:
  Hotel() {
    const std::string& pristine = pristineHotel();
    if (pristine.empty()) {
      ADD_FAILURE() << "mkhotel did not produce a demo hotel (is the mkhotel target built?)";
      return;
    }
    root_ = uniqueTempPath("audit-data-");
    odbcIni_ = uniqueTempPath("audit-odbc-");
    fs::copy(pristine, root_, fs::copy_options::recursive);
    connected_ = connectHotel(root_, odbcIni_);
  }
  ~Hotel() {
    if (connected_) dbDisconnect();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
    if (!odbcIni_.empty()) fs::remove_all(odbcIni_, ignored);
  }
  bool ready() const { return connected_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // Runs a statement through the ODBC layer; returns dbExecute's result.
  int execute(const std::string& sql) {
    RequestRecord record{};
    snprintf(record.text, sizeof record.text, "%s", sql.c_str());
    int result = dbExecute(&record);
    EXPECT_EQ(0, result) << sql << "\n" << record.text;
    return result;
  }
  // The first column of the first row of a query ("" on failure).
  std::string firstValue(const std::string& sql) {
    RequestRecord record{};
    snprintf(record.text, sizeof record.text, "%s", sql.c_str());
    if (dbQueryFirstRow(&record) != 0) return "";
    std::string text = record.text;
    return text.substr(0, text.find('|'));
  }
  std::string reportBytes() const { return readBytes(path("_SJHC.DBF")); }
  std::vector<Row> report() const { return parseReport(reportBytes()); }

 private:
  std::string root_, odbcIni_;
  bool connected_ = false;
};

}  // namespace audittest
