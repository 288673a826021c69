// The daily summary in-process on a small hand-made day: the preview's row column by
// column, the folding of BY0 into BY1 and of ZIZ into ZIC and BS1, the occupancy rate,
// preview then commit then a refused second commit, and an empty room table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "business/daily_summary.h"
#include "data/dbf_table.h"
#include "service/process_values.h"
#include "tests/business/hotel_fixture.h"

namespace {

class SummaryTest : public HotelFixture {
 protected:
  void SetUp() override {
    HotelFixture::SetUp();
    createTables("KFKU DJKU XFKU HZKU VIPXF CDYDD");
    for (const char* room : {"8101", "8102", "8103", "8104"})
      exec(std::string("INSERT INTO KFKU (KFH,ZH) VALUES ('") + room + "','E01')");
    charge("T", "XK1", "000", "0000001001", "8101", 300);
    charge("T", "XK1", "000", "0000001002", "8102", 280.5);
    charge("T", "ZIC", "001", "0000001001", "8101", 10);
    charge("T", "BS1", "001", "0000001001", "8101", -5);
    charge("T", "ZIZ", "001", "0000001001", "8101", 2);
    charge("T", "BY0", "001", "0000001001", "8101", -50);
    charge("T", "BY1", "001", "0000001001", "8101", -20);
    charge("T", "XCY", "001", "D000000001", "8101", 88.8);
    exec("INSERT INTO DJKU (TF,BH,KFH,DJRQ,DJSJ,DATER,JZSJ) VALUES "
         "('J','0000001003','8103',{^2026-12-05},'10:00',{^2026-12-07},'12:00')");
    exec("INSERT INTO DJKU (TF,BH,KFH,DJRQ,DJSJ) VALUES "
         "('T','0000001001','8101',{^2026-12-01},'10:00')");
  }

  void charge(const char* tf, const char* item, const char* operatorCode, const char* account,
              const char* room, double amount) {
    char sql[400];
    snprintf(sql, sizeof sql,
             "INSERT INTO XFKU (TF,XFXM,CZY,BH,KFH,DATER,XFJE) VALUES "
             "('%s','%s','%s','%s','%s',{^2026-12-05},%.2f)",
             tf, item, operatorCode, account, room, amount);
    exec(sql);
  }

  // Runs the summary for 2026-12-05 with the given code ("" previews).
  int summarise(const char* code, RequestRecord* out = nullptr) {
    RequestRecord rec = blankRecord(416);
    strcpy(rec.text, "20261205");
    memcpy(rec.auxText, code, strlen(code));
    int result = runDailySummary(&rec);
    if (out != nullptr) *out = rec;
    return result;
  }

  // A column of the preview's row, blanks around it cut.
  std::string previewField(const std::string& path, const char* column) {
    DbfTable row;
    std::string name = path;
    char value[256] = "";
    if (!row.open(name.data(), 1, 0, "") || !row.readField(value, column, 1)) return "<missing>";
    row.path[0] = '\0';  // keep the file for the next column
    return trimmed(value);
  }
};

TEST_F(SummaryTest, PreviewRowColumnByColumn) {
  RequestRecord rec;
  ASSERT_EQ(summarise("", &rec), 1) << rec.text;
  std::string path = rec.text;
  struct {
    const char* column;
    const char* value;
  } expected[] = {
      {"DATER", "20261205"}, {"BC", ""},          {"ZCK", ""},        {"ZHJ", "681.30"},
      {"ZHC", "88.80"},      {"ZQD", "88.80"},    {"ZDW", "88.80"},   {"LKS", "1"},
      {"LKZ", "2"},          {"KFS", "2"},        {"KFL", "50.00"},   {"XK1", "580.50"},
      {"XCY", "88.80"},      {"ZIZ", "2.00"},     {"ZIC", "12.00"},   {"BS1", "7.00"},
      {"BY1", "70.00"},      {"BY3", "5.00"},    {"QCY", ""},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.column);
    EXPECT_EQ(previewField(path, e.column), e.value);
  }
  // The preview never touches HZKU; its file is left for the dispatch to send.
  EXPECT_EQ(recordCount("HZKU"), 0u);
  char date[8];
  getBusinessDate(date);
  EXPECT_EQ(std::string(date, 8), std::string(8, '\0'));
}

TEST_F(SummaryTest, CommitOnceThenRefuseTheSameDay) {
  RequestRecord rec;
  ASSERT_EQ(summarise("", &rec), 1);
  ASSERT_EQ(summarise("001", &rec), 0) << rec.text;
  EXPECT_EQ(recordCount("HZKU"), 1u);
  EXPECT_EQ(field("HZKU", "DATER", 1), "20261205");
  EXPECT_EQ(field("HZKU", "BC", 1), "001");
  EXPECT_EQ(field("HZKU", "ZIC", 1), "12.00");
  EXPECT_EQ(field("HZKU", "ZCK", 1), "0.00");  // a sum over no rows goes in as 0
  EXPECT_EQ(field("HZKU", "KFL", 1), "50.00");
  char date[8];
  getBusinessDate(date);
  EXPECT_EQ(std::string(date, 8), "20261205");
  EXPECT_EQ(summarise("001"), -1);
  EXPECT_EQ(recordCount("HZKU"), 1u);
}

TEST_F(SummaryTest, EmptyRoomTableGivesZeroOccupancy) {
  exec("DROP TABLE KFKU");
  createTables("KFKU");
  RequestRecord rec;
  ASSERT_EQ(summarise("", &rec), 1) << rec.text;
  EXPECT_EQ(previewField(rec.text, "KFL"), "0.00");
}

TEST_F(SummaryTest, FailingItemQueryFailsTheSummary) {
  exec("DROP TABLE VIPXF");
  RequestRecord rec;
  EXPECT_EQ(summarise("", &rec), -1);
  EXPECT_NE(std::string(rec.text).find("42S02"), std::string::npos) << rec.text;
}

}  // namespace
