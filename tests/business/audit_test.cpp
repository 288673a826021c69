// The consistency audit against a generated demo hotel: the OK lines of a clean hotel under
// each switch setting, one planted inconsistency per check and the exact report it yields,
// failures before the first check, the report row writer's bounds and quoting, and the report
// table read back by an independent DBF reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "business/consistency_audit.h"
#include "data/dbf_table.h"
#include "tests/business/audit_support.h"

namespace {

using audittest::Hotel;
using audittest::okRow;
using audittest::Row;

// Each title is padded to one length before the OK mark; the size check catches a wrong blank
// count in the table below, which would otherwise show only as a report mismatch.
std::string okLine(const std::string& text, int blanks) {
  std::string line = text + std::string(blanks, ' ') + "OK！";
  EXPECT_TRUE(line.size() == 35 || line.size() == 36) << line;
  return line;
}

// The OK lines of a clean hotel, both switches on, in report order.
std::vector<Row> cleanReport() {
  // Eleven lines: the consumption line stands twice, at indexes 3 and 8, and indexes 9 and 10 are
  // the gold-card and voucher lines that the switches can drop.
  return {okRow(okLine("客房房态记录一致性检查", 9)),
          okRow(okLine("客房和旅客人数一致性检查", 7)),
          okRow(okLine("客房和旅客团队账号一致性检查", 4)),
          okRow(okLine("消费记录有效性检查", 13)),
          okRow(okLine("旅客IC卡数据一致性检查", 9)),
          okRow(okLine("旅客和账单标志一致性检查", 8)),
          okRow(okLine("现金结账账单数据一致性检查", 6)),
          okRow(okLine("签单转账账单数据一致性检查", 6)),
          okRow(okLine("消费记录有效性检查", 13)),
          okRow(okLine("金卡账单一致性检查", 13)),
          okRow(okLine("预付凭证一致性检查", 13))};
}
// Positions in cleanReport of the two lines that depend on the switches.
const size_t kGoldCardsOk = 9, kVouchersOk = 10;

// Sets the two switches in record 1 of SYSTEM.DBF.
void setSwitches(const char* vip, const char* yjauto) {
  // A failed ASSERT here returns from this helper only; the calling test goes on with whatever was
  // written.
  DbfTable system;
  char name[] = "SYSTEM";
  ASSERT_EQ(1, system.open(name, 1, 1, ""));
  ASSERT_EQ(1, system.writeField(vip, "VIP", 1));
  ASSERT_EQ(1, system.writeField(yjauto, "YJAUTO", 1));
}

// Runs the audit on a blank request record; the tests read 1 as a finished audit and 0 as one that
// stopped.
int audit() {
  RequestRecord record{};
  return runConsistencyAudit(&record);
}

// The rows pair switch values with the lines the audit must write: the gold-card line for VIP 9
// and 3 but not for 2, blank, 1 or a non-digit byte, and the voucher line for any YJAUTO but T.
TEST(ConsistencyAudit, CleanHotelReportsOnlyTheOkLinesTheSwitchesAllow) {
  Hotel hotel;
  ASSERT_TRUE(hotel.ready());
  struct {
    const char* vip;
    const char* yjauto;
    bool goldCards;
    bool vouchers;
  } cases[] = {
      {"9", "F", true, true},   {"3", "T", true, false}, {"2", "F", false, true},
      {" ", "T", false, false}, {"1", " ", false, true}, {"\xB0", "F", false, true},
  };
  // Every audit here follows the one before: each starts from an empty report.
  for (const auto& c : cases) {
    setSwitches(c.vip, c.yjauto);
    std::vector<Row> expected = cleanReport();
    // The voucher line is erased first: being later, its removal leaves the gold-card index
    // pointing at its line.
    if (!c.vouchers) expected.erase(expected.begin() + kVouchersOk);
    if (!c.goldCards) expected.erase(expected.begin() + kGoldCardsOk);
    EXPECT_EQ(1, audit()) << "VIP " << c.vip << " YJAUTO " << c.yjauto;
    EXPECT_EQ(expected, hotel.report()) << "VIP " << c.vip << " YJAUTO " << c.yjauto;
  }
}

// Planting helpers: statements through the engine, '|' separating several in one string.
std::string room(const std::string& kfh, const std::string& zh, int sz, const std::string& kbh) {
  // A room of type BZ at 100 with the given KFH, ZH, SZ and KBH.
  return "INSERT INTO KFKU (KFH,FJLX,ZH,SZ,KBH,FJ) VALUES ('" + kfh + "','BZ','" + zh + "'," +
         std::to_string(sz) + ",'" + kbh + "',100)";
}
std::string guest(const std::string& tf, const std::string& bh, const std::string& kfh,
                  const std::string& xm = "X") {
  return "INSERT INTO DJKU (TF,BH,KFH,XM,RS) VALUES ('" + tf + "','" + bh + "','" + kfh + "','" +
         xm + "',1)";
}
// A consistent occupied room with one staying guest.
std::string stay(const std::string& kfh, const std::string& bh, const std::string& xm = "X") {
  // The room's KBH is the first seven characters of the guest's BH, with ZH E02 and SZ 1, a
  // pairing none of the checks reports.
  return room(kfh, "E02", 1, bh.substr(0, 7)) + "|" + guest("T", bh, kfh, xm);
}
std::string charge(const std::string& tf, const std::string& xfxm, const std::string& dater,
                   const std::string& xfje, const std::string& bh, const std::string& jzdate = "{}",
                   const std::string& jzh = "", const std::string& pzh = "",
                   const std::string& inbh = "", const std::string& zje = "0") {
  // Dates go in as bare literals ("{}" the empty date, kPast, or %D replaced later) and text in
  // quotes; ZJE defaults to 0 and the other text columns to empty.
  return "INSERT INTO XFKU (TF,XFXM,DATER,XFJE,ZJE,BH,JZDATE,JZH,PZH,INBH) VALUES ('" + tf + "','" +
         xfxm + "'," + dater + "," + xfje + "," + zje + ",'" + bh + "'," + jzdate + ",'" + jzh +
         "','" + pzh + "','" + inbh + "')";
}
// The fixed date that checks 16 to 18 show as 2026/11/30.
const char kPast[] = "{11/30/2026}";

// check runs from 1 to 23 and picks, through kSlot, where its findings stand in the clean report.
struct FindingCase {
  int check;
  std::string plant;          // %D: the business date as a date literal
  std::vector<Row> findings;  // %Y in a title: the business date as YYYYMMDD
};

// Built once on first call and indexed by position, not by check number: check 8 has two entries,
// and checks 7, 20 and 23 each expect two rows.
const std::vector<FindingCase>& findingCases() {
  static const std::vector<FindingCase> cases = {
      {1,
       room("Z901", "E01", 1, ""),
       {{"【Z901】客房记录出错", "KFKU", "KFH", "Z901", "", "", ""}}},
      {2,
       room("Z902", "E02", 2, "9990200"),
       {{"【Z902】客房记录2人,旅客记录无人", "KFKU", "KFH", "Z902", "DJKU", "KFH", "Z902"}}},
      {3,
       guest("T", "9990300001", "Z903"),
       {{"【Z903】客房记录无人,旅客记录1人", "KFKU", "KFH", "Z903", "DJKU", "KFH", "Z903"}}},
      {4,
       room("Z904", "E02", 2, "9990400") + "|" + guest("T", "9990400001", "Z904"),
       {{"【Z904】客房记录2人,旅客记录1人", "KFKU", "KFH", "Z904", "DJKU", "KFH", "Z904"}}},
      {5,
       room("Z905", "E02", 1, "9990500") + "|" + guest("T", "9990600001", "Z905"),
       {{"【Z905】客房信息表和旅客信息表团队账号不一致", "KFKU", "KFH", "Z905", "DJKU", "KFH",
         "Z905"}}},
      {6,
       stay("Z906", "9990660001") + "|" + charge("T", "QQQ", kPast, "10", "9990660001"),
       {{"无效消费记录，消费项目：QQQ", "XFKU", "XFXM", "QQQ", "", "", ""}}},
      {7,
       stay("Z907", "9990770001") + "|" + charge("T", "XK1", "{}", "10", "9990770001") + "|" +
           guest("J", "9990780001", "Z908") + "|" + charge("J", "XK1", kPast, "10", "9990780001"),
       {{"消费记录无账号或无日期，账号：9990770001", "XFKU", "BH", "9990770001", "", "", ""},
        {"结账记录无结账号或无结账日期，账号：9990780001", "XFKU", "BH", "9990780001", "", "",
         ""}}},
      {8,
       guest("J", "9990880001", "Z908", "孙七") +
           "|INSERT INTO ICK (TF,BH,KFH,XM,CODE) VALUES ('T','9990880001','Z908','孙七','A1B2C3')",
       {{"【Z908】孙七    旅客已退房，但房卡未注销！", "DJKU", "BH", "9990880001", "ICK", "BH",
         "9990880001"}}},
      {8,
       stay("Z918", "9991880001", "周八") +
           "|UPDATE DJKU SET HNAME='Z919' WHERE BH='9991880001'"
           "|INSERT INTO ICK (TF,BH,KFH,XM,CODE) VALUES ('T','9991880001','Z918','周八','A1B2C4')",
       {{"【Z918】周八    旅客已换房，但房卡未注销！", "DJKU", "BH", "9991880001", "ICK", "BH",
         "9991880001"}}},
      {9,
       "INSERT INTO ICK (TF,BH,KFH,XM,CODE) VALUES ('T','9990990001','Z909','吴九','A1B2C5')",
       {{"【Z909】吴九    房卡：旅客信息找不到！", "ICK", "BH", "9990990001", "DJKU", "BH",
         "9990990001"}}},
      // The message runs to 61 bytes: the title keeps 59, never half of the last "】".
      {10,
       stay("Z910", "9991010001", "郑十") +
           "|INSERT INTO ICK (TF,BH,KFH,XM,CODE) VALUES ('T','9991010001','Z911','郑十','CARD10')",
       {{"【CARD10         】房卡,客房号码【Z911】,旅客登记房号【Z910", "DJKU", "BH", "9991010001",
         "ICK", "BH", "9991010001"}}},
      {11,
       guest("J", "9991110001", "Z912") + "|" + charge("T", "XK1", kPast, "10", "9991110001"),
       {{"旅客信息和账单标志不一致：【9991110001】", "DJKU", "BH", "9991110001", "XFKU", "BH",
         "9991110001"}}},
      {12,
       guest("J", "9991210001", "Z913") + "|" +
           charge("J", "XK1", kPast, "10", "9991210001", kPast, "JZ99912"),
       {{"结账数据不一致,结账号【JZ99912   】出错金额:10.00", "XFKU", "JZH", "JZ99912", "", "",
         ""}}},
      {13,
       "INSERT INTO DWKU (BH,DWMC) VALUES ('D991310001','X')|" +
           charge("T", "XCY", "%D", "88", "D991310001", "{}", "", "", "C991310001") +
           "|INSERT INTO CYYDD (TF,BH,YSK,DATER,SJ) VALUES ('D','C991310001',80,%D,'12:00')",
       {{"客户签单错误，账号:【C991310001】,消费80.00,签单:88.00", "CYYDD", "BH", "C991310001",
         "XFKU", "INBH", "C991310001"}}},
      // The amount transferred in, 19999999.98, is shown by its first 10 bytes.
      {14,
       guest("J", "9991410001", "Z914") + "|" +
           charge("Z", "XK1", kPast, "50", "9991410001", "%D", "Z991410001") +
           "|INSERT INTO DWKU (BH,DWMC) VALUES ('D991420001','X')|" +
           charge("T", "XK1", kPast, "9999999.99", "D991420001", "{}", "", "Z991410001") + "|" +
           charge("T", "XK1", kPast, "9999999.99", "D991420001", "{}", "", "Z991410001"),
       {{"签单转账错误,账号【9991410001】，转出50.00,转入:19999999.9", "XFKU", "PZH", "Z991410001",
         "XFKU", "JZH", "Z991410001"}}},
      // No matching deposit row: the follow-up finds nothing and the amounts differ.
      {15,
       guest("J", "9991510001", "Z915") + "|" +
           charge("Z", "BY1", "%D", "0", "9991510001", "%D", "Z991510001", "Y991510001", "", "100"),
       {{"押金转账错误，押金单【Y991510001】，金额100.00", "XFKU", "PZH", "Y991510001", "", "",
         ""}}},
      {16,
       charge("T", "XK1", kPast, "12.5", "9991610001"),
       {{"无主账单或账号出错,账号：【9991610001】2026/11/30   12.50", "DJKU", "BH", "9991610001",
         "XFKU", "BH", "9991610001"}}},
      {17,
       charge("T", "XK1", kPast, "7", "D991710001"),
       {{"无主账单或账号出错,账号：【D991710001】2026/11/30   7.00", "DWKU", "BH", "D991710001",
         "XFKU", "BH", "D991710001"}}},
      {18,
       charge("T", "XK1", kPast, "7", "H991810001"),
       {{"无主账单或账号出错,账号：【H991810001】2026/11/30   7.00", "CYYDD", "BH", "H991810001",
         "XFKU", "BH", "H991810001"}}},
      {19,
       stay("Z919", "9991910001") + "|" +
           charge("T", "ZIC", "%D", "20", "9991910001", "{}", "G991910001") +
           "|INSERT INTO VIPDICT (XH,XM,YE) VALUES ('V991910001','X',0)"
           "|INSERT INTO VIPXF (TF,XH,XFJE,JZH,DATER,TYPE) VALUES "
           "('J','V991910001',15,'G991910001',%D,'1')",
       {{"金卡结账号【G991910001】错误，账单:20.00,金卡:15.00", "VIPXF", "JZH", "G991910001",
         "XFKU", "JZH", "G991910001"}}},
      {20,
       "INSERT INTO VIPXF (TF,XH,XFJE,JZH,DATER,TYPE) VALUES "
       "('T','V992010001',30,'G992010001',%D,'1')"
       "|INSERT INTO VIPXF (TF,XH,XFJE,JZH,DATER,TYPE) VALUES ('T','',30,'G992010002',%D,'1')",
       {{"无主金卡账单，卡号【V992010001】 金额:30.00", "VIPXF", "XH", "V992010001", "XFKU", "JZH",
         "G992010001"},
        {"无主金卡账单，结账号【G992010002】 金额:30.00", "VIPXF", "JZH", "G992010002", "XFKU",
         "JZH", "G992010002"}}},
      {21,
       "INSERT INTO VIPDICT (XH,XM,YE) VALUES ('V992110001','X',0)"
       "|INSERT INTO VIPXF (TF,XH,XFJE,JZH,DATER,TYPE) VALUES "
       "('T','V992110001',25,'G992110001',{11/30/2026},'3')",
       {{"金卡转账一致性错误，结账号【G992110001】 金额:25.00", "VIPXF", "JZH", "G992110001", "",
         "", ""}}},
      {22,
       "INSERT INTO DWKU (BH,DWMC) VALUES ('D992210001','X')|" +
           charge("T", "BY2", "%D", "-40", "D992210001", "{}", "", "P992210001") +
           "|INSERT INTO FP (TF,LB,PZH,XFJE,DATER) VALUES ('J','BY2','P992210001',35,%D)",
       {{"【P992210001】预付凭证账单不一致：账单:40.00,凭证:35.00", "FP", "PZH", "P992210001",
         "XFKU", "PZH", "P992210001"}}},
      {23,
       "INSERT INTO CYYDD (TF,BH,YSK,DATER,SJ) VALUES ('J','S992310001',50,%D,'18:30')"
       "|INSERT INTO CYYDD (TF,BH,YSK,DATER,SJ) VALUES ('D','H992310002',60,%D,'09:00')",
       {{"其它消费无结账记录:【S992310001】%Y  18:30", "CYYDD", "BH", "S992310001", "XFKU", "BH",
         "S992310001"},
        {"会议室消费无结账记录:【H992310002】%Y  09:00", "CYYDD", "BH", "H992310002", "XFKU", "BH",
         "H992310002"}}},
  };
  return cases;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The clean report with a check's findings where its output stands: in place of its own or
// its group's OK line, or (checks 6 and 23, which have none) before check 7's and at the end.
std::vector<Row> reportWith(int check, const std::vector<Row>& findings) {
  // Index 0 is unused. Checks that share a slot share one OK line: 2-4 at 1, 8-10 at 4, 13-15 at
  // 7, 16-18 at 8 and 19-21 at 9. Check 6 shares slot 3 with check 7, and check 23 gets 11, one
  // past the last line.
  static const int kSlot[24] = {0, 0, 1, 1, 1, 2, 3, 3, 4, 4, 4,  5,
                                6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 11};
  std::vector<Row> rows = cleanReport();
  auto at = rows.begin() + kSlot[check];
  // erase returns the position after the removed line, so the findings go where it stood: check
  // 14, slot 7, puts its one row in place of the eighth line.
  if (check != 6 && check != 23) at = rows.erase(at);
  rows.insert(at, findings.begin(), findings.end());
  return rows;
}

// The parameter is an index into findingCases.
class AuditFinding : public testing::TestWithParam<size_t> {};

TEST_P(AuditFinding, PlantedInconsistencyYieldsExactlyItsRows) {
  const FindingCase& c = findingCases()[GetParam()];
  Hotel hotel;
  ASSERT_TRUE(hotel.ready());
  // VIP 9 and YJAUTO F keep every check running, so the report holds all eleven lines that
  // reportWith starts from.
  setSwitches("9", "F");
  // The business date is the day after the latest HZKU DATER, as YYYYMMDD text.
  std::string ymd = hotel.firstValue("SELECT DTOS(MAX(DATER)+1) FROM HZKU");
  ASSERT_EQ(8u, ymd.size());
  // Rearranged into a date literal: 20261201 becomes {12/01/2026}.
  std::string dateLiteral =
      "{" + ymd.substr(4, 2) + "/" + ymd.substr(6, 2) + "/" + ymd.substr(0, 4) + "}";
  std::stringstream plant(replaceAll(c.plant, "%D", dateLiteral));
  // Each statement goes through execute, which fails the test on a nonzero result.
  for (std::string statement; std::getline(plant, statement, '|');) hotel.execute(statement);
  std::vector<Row> findings = c.findings;
  // Only titles carry %Y.
  for (Row& r : findings) r.titl = replaceAll(r.titl, "%Y", ymd);

  EXPECT_EQ(1, audit());
  EXPECT_EQ(reportWith(c.check, findings), hotel.report()) << "check " << c.check;
}

// Names join the check number and the index, so check 8's two entries become Check8_7 and Check8_8
// and stay unique.
INSTANTIATE_TEST_SUITE_P(EveryCheck, AuditFinding, testing::Range<size_t>(0, findingCases().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return "Check" + std::to_string(findingCases()[info.param].check) + "_" +
                                  std::to_string(info.param);
                         });

// The report table as created: 520 header bytes, seven C columns, no records.
std::string emptyReportHeader() {
  // A 32-byte header, then seven 32-byte descriptors ending at 256, the 0x0D terminator there, and
  // zeros up to 520; the record count in bytes 4 to 7 stays zero.
  std::string h(520, '\0');
  h[0] = 0x30;
  // 520 is stored low byte first as 0x08, 0x02; the record length 117 is the deletion byte plus
  // the widths 60+8+10+10+8+10+10 = 116.
  h[8] = 520 & 0xFF, h[9] = 520 >> 8, h[10] = 117;
  const struct {
    const char* name;
    int width;
  } columns[] = {{"TITL", 60}, {"DBF1", 8},   {"FIEL1", 10}, {"VAL1", 10},
                 {"DBF2", 8},  {"FIEL2", 10}, {"VAL2", 10}};
  // Displacements start at 1, after the deletion byte; the largest, 107 for VAL2, and every width
  // fit in the single low byte written.
  int displacement = 1;
  for (int i = 0; i < 7; ++i) {
    h.replace(32 + 32 * i, strlen(columns[i].name), columns[i].name);
    h[32 + 32 * i + 11] = 'C';
    h[32 + 32 * i + 12] = static_cast<char>(displacement);
    h[32 + 32 * i + 16] = static_cast<char>(columns[i].width);
    displacement += columns[i].width;
  }
  h[256] = 0x0D;
  return h;
}

// With SYSTEM.DBF (the switches) or HZKU.DBF (the business date) gone, the audit returns 0, yet
// the report table must exist in exactly its empty form, so it is created before either is read.
TEST(ConsistencyAudit, StopsBeforeTheChecksWhenSwitchesOrDateCannotBeRead) {
  const char* missing[] = {"SYSTEM.DBF", "HZKU.DBF"};
  for (const char* table : missing) {
    Hotel hotel;
    ASSERT_TRUE(hotel.ready());
    ASSERT_TRUE(std::filesystem::remove(hotel.path(table)));
    EXPECT_EQ(0, audit()) << table;
    EXPECT_EQ(emptyReportHeader(), hotel.reportBytes()) << table;
  }
}

// A listing that fails writes nothing, not even its own OK line, and leaves its group's flag
// alone: without KFKU checks 1 to 5 all fail, yet the OK line of checks 2-4 stands.
TEST(ConsistencyAudit, FailedListingsSkipTheirRowsButNotTheirGroupsOkLine) {
  const struct {
    const char* table;
    std::vector<size_t> dropped;  // indexes into the clean report
  } cases[] = {{"KFKU.DBF", {0, 2}}, {"ICK.DBF", {}}};
  for (const auto& c : cases) {
    Hotel hotel;
    ASSERT_TRUE(hotel.ready());
    setSwitches("9", "F");
    ASSERT_TRUE(std::filesystem::remove(hotel.path(c.table)));
    std::vector<Row> expected = cleanReport();
    for (auto i = c.dropped.rbegin(); i != c.dropped.rend(); ++i)
      expected.erase(expected.begin() + *i);
    EXPECT_EQ(1, audit()) << c.table;
    EXPECT_EQ(expected, hotel.report()) << c.table;
  }
}

TEST(ConsistencyAudit, StopsWhenTheReportTableCannotBeCreated) {
  Hotel hotel;
  ASSERT_TRUE(hotel.ready());
  // A directory at the report's path makes creating the table fail.
  std::filesystem::create_directory(hotel.path("_SJHC.DBF"));
  EXPECT_EQ(0, audit());
}

TEST(ConsistencyAudit, ReportRowsAreCutToTheirColumnsAndQuotedSafely) {
  Hotel hotel;
  ASSERT_TRUE(hotel.ready());
  // These switches drop the gold-card and voucher lines, so expected starts from the nine that
  // remain.
  setSwitches("2", "T");
  ASSERT_EQ(1, audit());
  std::string han30;
  for (int i = 0; i < 30; ++i) han30 += "汉";
  // DBF1 is cut to 8 bytes and VAL1 to 10; FIEL2 loses its last character whole rather than half
  // of it. Quotes are stored as given, except in a title with brackets, where each ' becomes `.
  struct {
    const char* in[7];
    Row stored;
  } cases[] = {
      {{"", "ABCDEFGHIJ", "", "12345678901", "", "", ""},
       {"", "ABCDEFGH", "", "1234567890", "", "", ""}},
      {{"", "", "汉汉汉汉汉", "", "", "a汉汉汉汉汉", "O'BRIEN"},
       {"", "", "汉汉汉汉汉", "", "", "a汉汉汉汉", "O'BRIEN"}},
      {{"it's \"x\"", "", "", "A'B\"C", "", "", ""}, {"it's \"x\"", "", "", "A'B\"C", "", "", ""}},
      {{"it's \"x\" [y]", "", "", "", "", "", ""}, {"it`s \"x\" [y]", "", "", "", "", "", ""}},
  };
  std::vector<Row> expected = hotel.report();
  RequestRecord record{};
  for (const auto& c : cases) {
    snprintf(record.text, sizeof record.text, "kept");
    insertAuditRow(&record, c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5], c.in[6]);
    // The caller's record text is left as it was by every call.
    EXPECT_STREQ("kept", record.text);
    expected.push_back(c.stored);
  }
  // A title over 60 bytes keeps the whole characters that fit.
  insertAuditRow(&record, (std::string(70, 'x')).c_str(), "", "", "", "", "", "");
  insertAuditRow(&record, ("a" + han30).c_str(), "", "", "", "", "", "");
  expected.push_back(okRow(std::string(60, 'x')));
  // The a and then the first 58 bytes of the run: only whole characters fit within 60.
  expected.push_back(okRow("a" + han30.substr(0, 58)));
  // A title that lies in the record's own text survives the statement built over it.
  snprintf(record.text, sizeof record.text, "own text");
  // The title pointer is record.text itself.
  insertAuditRow(&record, record.text, "", "", "", "", "", "");
  expected.push_back(okRow("own text"));
  EXPECT_EQ(expected, hotel.report());
}

// dbfread decodes each field as GBK with strict errors, so a split character makes the script fail
// and system's nonzero result fails the test; the rows, joined by '|' with trailing blanks
// dropped, must match the clean report line for line.
TEST(ConsistencyAudit, ReportReadsBackThroughAnIndependentDbfReader) {
  Hotel hotel;
  ASSERT_TRUE(hotel.ready());
  setSwitches("9", "F");
  ASSERT_EQ(1, audit());
  std::string report = hotel.reportBytes();
  ASSERT_GT(report.size(), 256u);
  EXPECT_EQ(0x0D, report[256]) << "the descriptors end with their terminator";
  std::string script = audittest::uniqueTempPath("audit-read-") + ".py";
  std::string output = script + ".out";
  std::ofstream(script)
      << "import sys, dbfread\n"
         "rows = dbfread.DBF(sys.argv[1], encoding='gbk', char_decode_errors='strict')\n"
         "out = open(sys.argv[2], 'wb')\n"
         "for r in rows:\n"
         "    out.write('|'.join(v.rstrip(' ') for v in r.values()).encode('gbk') + b'\\n')\n";
  std::string command =
      "/usr/bin/python3 " + script + " " + hotel.path("_SJHC.DBF") + " " + output + " 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  std::string expected;
  for (const Row& r : cleanReport())
    expected += r.titl + "|" + r.dbf1 + "|" + r.fiel1 + "|" + r.val1 + "|" + r.dbf2 + "|" +
                r.fiel2 + "|" + r.val2 + "\n";
  EXPECT_EQ(expected, audittest::readBytes(output));
  std::remove(script.c_str());
  std::remove(output.c_str());
}

}  // namespace
