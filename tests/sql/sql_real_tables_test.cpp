// Real tables written by other programs: every supported column of every table in the
// fixture folder reads as python3-dbfread decodes it, and a table with a field type the engine
// does not read is refused by naming that field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "tests/sql/sql_test_support.h"

namespace {

// Root of the fixture tables; its subfolders are merged into one test folder below.
const char* kFixtures = HOTEL_SOURCE_DIR "/../shared/fixtures/dbf-real";

struct DumpField {
  std::string name;
  char type;
  bool nullable;
};
struct DumpTable {
  std::string file;
  std::string error;
  int odd = 0;  // records with an unusual deletion byte: live here, skipped by dbfread
  std::vector<DumpField> fields;
  std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

std::string fromHex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back((char)std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Runs dump_dbf.py over every file and parses its tab-separated lines. A TABLE line starts a new
// entry and ODD, ERROR, FIELD and ROW lines fill in the latest one. For FIELD, the sixth column
// "1" marks a nullable field.
std::vector<DumpTable> dumpTables(const std::vector<std::string>& files) {
  std::string cmd = "/usr/bin/python3 " HOTEL_SOURCE_DIR "/tests/sql/dump_dbf.py";
  for (const auto& f : files) cmd += " '" + f + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::vector<DumpTable> tables;
  std::string line;
  char buf[65536];
  while (pipe && fgets(buf, sizeof buf, pipe.get())) {
    line += buf;
    // fgets returns at most 65535 bytes per call, so pieces are joined until a full line ends in a
    // newline.
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    std::vector<std::string> p = split(line, '\t');
    line.clear();
    if (p.empty()) continue;
    if (p[0] == "TABLE")
      tables.push_back(DumpTable{p[1], "", 0, {}, {}});
    else if (p[0] == "ODD")
      tables.back().odd = std::stoi(p[1]);
    else if (p[0] == "ERROR")
      tables.back().error = p.size() > 1 ? p[1] : "?";
    else if (p[0] == "FIELD")
      tables.back().fields.push_back(DumpField{p[1], p[2][0], p[5] == "1"});
    else if (p[0] == "ROW")
      tables.back().rows.emplace_back(p.begin() + 1, p.end());
  }
  return tables;
}

std::string rstrip(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

bool memoFileBeside(const std::string& dbf) {
  // Keeps the dot and drops the three-letter extension, so "a.dbf" is checked as "a.fpt" and
  // "a.FPT".
  std::string base = dbf.substr(0, dbf.size() - 3);
  return std::filesystem::exists(base + "fpt") || std::filesystem::exists(base + "FPT");
}

// A memo column is readable only when its memo file sits beside the table; other types are read
// when their letter is in the list.
bool supported(const DumpField& f, bool fpt) {
  if (f.type == 'M') return fpt;
  return std::string("CNFDLIBYT").find(f.type) != std::string::npos;
}

// One value read by the engine against the one dbfread decoded.
void expectSameValue(const DumpField& f, const std::string& engine, const std::string& python) {
  SCOPED_TRACE(f.name + " engine=[" + engine + "] dbfread=[" + python + "]");
  // The engine may return NULL only for a field the dump marks nullable; nothing more is compared
  // then.
  if (engine == "NULL") {
    EXPECT_TRUE(f.nullable);
    return;
  }
  // The two-character tag says how dbfread decoded the value: X: empty, S: hex bytes, N: a number,
  // and the rest as text.
  std::string tag = python.substr(0, 2), body = python.substr(2);
  if (tag == "X:") {
    EXPECT_TRUE(engine.empty() || engine == "0" || rstrip(engine).empty());
  } else if (tag == "S:") {
    EXPECT_EQ(rstrip(fromHex(body)), rstrip(engine));
  } else if (tag == "N:") {
    double a = std::strtod(engine.c_str(), nullptr), b = std::strtod(body.c_str(), nullptr);
    // Relative tolerance with a floor of 1: b = 2500000 allows 0.0025, while any b under 1 allows
    // 1e-9.
    EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b)));
  } else if (tag == "L:") {
    EXPECT_EQ(body, engine);
  } else {  // D: and T:
    EXPECT_EQ(body, engine);
  }
}

TEST(SqlRealTables, ReadWhatDbfreadReads) {
  sqltest::TempFolder folder;
  // Every source is copied into one folder, so a later subfolder overwrites a file of the same
  // name.
  sqltest::copyFolder(std::string(kFixtures) + "/dbfread", folder.path());
  for (const char* sub : {"go-dbase", "infused-dbf", "php-xbase"})
    sqltest::copyFolder(std::string(kFixtures) + "/" + sub, folder.path());
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
    std::string ext = e.path().extension().string();
    if (ext == ".dbf" || ext == ".DBF") files.push_back(e.path().string());
  }
  // Sorting fixes the order of the table list, and the script's output follows that order.
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 15u);
  std::vector<DumpTable> tables = dumpTables(files);
  ASSERT_EQ(files.size(), tables.size());
  sqltest::Client client(folder.path());
  ASSERT_TRUE(client.connected());
  int compared = 0, refused = 0;
  for (const DumpTable& t : tables) {
    std::string name = std::filesystem::path(t.file).filename().string();
    SCOPED_TRACE(name);
    bool fpt = memoFileBeside(t.file);
    std::string list, firstUnsupported;
    std::vector<const DumpField*> cols;
    for (const DumpField& f : t.fields) {
      // Type '0' fields are neither selected nor reported as unsupported.
      if (f.type == '0') continue;
      if (!supported(f, fpt)) {
        if (firstUnsupported.empty()) firstUnsupported = f.name;
        continue;
      }
      list += (list.empty() ? "T." : ", T.") + f.name;
      cols.push_back(&f);
    }
    std::string from = " FROM \"" + name + "\" T";
    // A table with an unreadable field must refuse SELECT * and quote the first such field in its
    // message; its other columns are still checked below.
    if (!firstUnsupported.empty()) {
      sqltest::Outcome o = client.run("SELECT *" + from);
      EXPECT_EQ(SQL_ERROR, o.rc);
      EXPECT_NE(std::string::npos, o.message.find("'" + firstUnsupported + "'")) << o.message;
      refused++;
    }
    if (!t.error.empty() || cols.empty()) continue;
    sqltest::Outcome o = client.run("SELECT " + list + from);
    ASSERT_NE(SQL_ERROR, o.rc) << o.message;
    // The engine also returns the odd records that dbfread skips, so only the counts are checked;
    // values would not line up by row.
    ASSERT_EQ(t.rows.size() + t.odd, o.rows.size());
    if (t.odd) continue;
    // dbfread lists every column; keep the ones selected.
    std::vector<size_t> index;
    // k counts the fields other than '0', as the dump's rows do. For example, fields C, 0, G, N
    // with G unsupported give the index list {0, 2}.
    size_t k = 0;
    for (const DumpField& f : t.fields) {
      if (f.type == '0') continue;
      if (supported(f, fpt)) index.push_back(k);
      k++;
    }
    for (size_t r = 0; r < o.rows.size(); r++)
      for (size_t c = 0; c < cols.size(); c++)
        expectSameValue(*cols[c], o.rows[r][c], t.rows[r][index[c]]);
    compared++;
  }
  // Lower bounds on how many tables were compared and refused.
  EXPECT_GE(compared, 10);
  EXPECT_GE(refused, 4);
}

}  // namespace
