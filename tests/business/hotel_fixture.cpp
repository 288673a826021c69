/*
 * Gives each business test a hotel data directory of its own under the system temp path. SetUp
 * creates it and connects through audittest::connectHotel, and TearDown disconnects and removes
 * it. Statements and queries travel in records built by blankRecord and go through dbExecute and
 * dbQueryFirstRow. createTables turns table names into CREATE TABLE statements taken from
 * kLayouts, and recordCount and field open the table files directly with DbfTable. Each helper
 * assumes SetUp has already run.
 */
#include "tests/business/hotel_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "data/db_connection.h"
#include "data/dbf_table.h"
#include "tests/business/audit_support.h"

namespace {

// The hotel tables the business tests use, in the reference column order.
const std::map<std::string, std::string> kLayouts = {
    {"KFKU", "KFH C(4), FJLX C(4), ZH C(3), SZ N(2,0), KBH C(7), FJ N(8,2)"},
    {"DJKU",
     "TF C(1), BH C(10), KFH C(4), XM C(8), DJRQ D, DJSJ C(5), DATER D, JZSJ C(5), HNAME C(4), "
     "RS N(2,0)"},
    {"XFKU",
     "TF C(1), XFXM C(3), CZY C(3), NAME C(20), SL N(6,0), DATER D, INTIME C(8), XFJE N(10,2), "
     "ZJE N(10,2), BH C(10), KFH C(4), XM C(8), JZDATE D, JZH C(10), PZH C(10), INBH C(10), "
     "OUTBH C(10), BZ C(80)"},
    {"HZKU",
     "DATER D, BC C(3), ZCK N(12,2), YFK N(12,2), ZHJ N(12,2), ZHC N(12,2), ZQD N(12,2), "
     "ZDW N(12,2), ZJZ N(12,2), ZJC N(12,2), LKS N(4,0), LKZ N(4,0), KFS N(4,0), KFL N(6,2), "
     "BY3 N(10,2), QCY N(10,2), XK1 N(10,2), XK2 N(10,2), XCY N(10,2), XMS N(10,2), "
     "XXY N(10,2), ZIC N(10,2), ZIZ N(10,2), BIC N(10,2), BS1 N(10,2), BY1 N(10,2), BY2 N(10,2)"},
    {"DHFKU",
     "NUM N(10,0), DATER D, TIME C(8), DHL C(10), DHS C(4), USER C(10), BM C(10), XFJE N(8,2), "
     "DHHM C(23), BZ C(50), TF C(1), TYPE C(10), ID N(1,0), NAME C(8)"},
    {"DHHM", "DHL C(10), DHS C(4), USER C(10), BM C(10), FWF L, FJF L"},
    {"PHONE",
     "DHH C(6), TA N(5,0), DJA N(6,2), TB N(5,0), DJB N(6,2), KA N(5,2), FJF N(6,2), KB C(2), "
     "MF L, C_NAME C(20), TYPE C(10)"},
    {"DHFKL",
     "NUM C(2), TIME1 C(8), TIME2 C(8), KL1 N(4,2), TIME3 C(8), TIME4 C(8), KL2 N(4,2), "
     "DATE C(39), KL3 N(4,2), DOW C(19), KL4 N(4,2)"},
    {"VIPXF", "TF C(1), XH C(10), XFJE N(10,2), JZH C(10), DATER D, TYPE C(2)"},
    {"CDYDD",
     "TF C(1), BH C(10), DM C(6), DJ N(8,2), SL N(6,2), CYS N(3,0), DATER D"},
    {"SYSTEM",
     "HOTEL C(30), ID C(10), IC C(10), IF C(10), IE C(12), YJAUTO C(1), VIP C(1), DATER D"},
    {"SYSDM", "LB C(4), DM C(6), NAME C(20)"},
    {"PAPESIZE", "NAME C(20), WIDTH N(6,1), HEIGHT N(6,1)"},
    {"JFFDB", "DM C(4), NAME C(20), RATE N(6,2)"},
    {"SPDICT", "DM C(3), NAME C(20), DJ N(8,2)"},
};

// Combined with the pid in the directory name, it keeps test processes and each fixture instance
// within a process from sharing a directory. Pre-incremented, so the first directory ends in -1.
int fixtureCount = 0;

}  // namespace

std::string trimmed(const std::string& text) {
  // Only spaces are cut, not tabs or zero bytes. Empty or all-blank text gives "".
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

void HotelFixture::SetUp() {
  dir = (std::filesystem::temp_directory_path() /
         ("hotel-business-" + std::to_string(getpid()) + "-" + std::to_string(++fixtureCount)))
            .string();
  // Clears anything a process with the same pid left behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(audittest::connectHotel(dir, dir + "/etc"));
}

void HotelFixture::TearDown() {
  // The connection is closed before its directory is deleted.
  dbDisconnect();
  std::filesystem::remove_all(dir);
}

RequestRecord HotelFixture::blankRecord(int16_t subCommand) const {
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = kCmdDatabase;
  record.subCommand = subCommand;
  // Status starts as failure, so a call that never sets it reads as failed.
  record.status = kStatusDbFailed;
  return record;
}

std::string HotelFixture::dataFile(const std::string& name) const {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // directory_iterator throws if the directory is missing.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (lower(entry.path().filename().string()) == lower(name)) return entry.path().string();
  }
  // With no match, the plain path is returned even if the file is absent, and fileBytes then
  // yields nothing.
  return dir + "/" + name;
}

int HotelFixture::exec(const std::string& sql) {
  RequestRecord record = blankRecord(106);
  // A statement longer than the text field is cut short silently.
  snprintf(record.text, sizeof record.text, "%s", sql.c_str());
  dbExecute(&record);
  // The failure is non-fatal, so the test continues and the caller still gets the status.
  EXPECT_EQ(record.status, 0) << sql << "\n" << record.text;
  return record.status;
}

std::string HotelFixture::firstRow(const std::string& sql) {
  RequestRecord record = blankRecord(101);
  snprintf(record.text, sizeof record.text, "%s", sql.c_str());
  // The status is not checked, so on failure this returns whatever text the engine left.
  dbQueryFirstRow(&record);
  return record.text;
}

void HotelFixture::createTables(const std::string& names) {
  std::istringstream in(names);
  std::string name;
  while (in >> name) exec("CREATE TABLE " + name + " (" + kLayouts.at(name) + ")");
}

uint32_t HotelFixture::recordCount(const char* table) {
  DbfTable t;
  std::string name = table;
  // Returns 0 when the file can't be opened, the same answer an empty table gives.
  if (!t.open(name.data(), 1, 0, "")) return 0;
  return t.recordCount;
}

std::string HotelFixture::field(const char* table, const char* column, uint32_t record) {
  DbfTable t;
  std::string name = table;
  char value[256] = "";
  // Returns "<missing>" when either the open or the read fails.
  if (!t.open(name.data(), 1, 0, "") || !t.readField(value, column, record)) return "<missing>";
  return trimmed(value);
}
