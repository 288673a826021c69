// mkhotel --inject against the consistency audit: each named kind, planted alone into a small
// demo hotel, is found by its own check and by no other (the whole report is compared); all
// kinds planted at once are all found; unknown names are refused and "list" names them all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "business/consistency_audit.h"
#include "tests/business/audit_support.h"

namespace {

using audittest::okRow;
using audittest::Row;
namespace fs = std::filesystem;

const std::string kMkhotel = HOTEL_BUILD_DIR "/mkhotel";
const char kHotelArgs[] = " --rooms 20 --days 10 --seed 7 --end 20261201";

// Each kind with the report rows its check writes; kind n is found by check n.
struct Kind {
  const char* name;
  std::vector<Row> findings;
};
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"room-status", {{"【0901】客房记录出错", "KFKU", "KFH", "0901", "", "", ""}}},
      {"occupied-empty",
       {{"【0902】客房记录2人,旅客记录无人", "KFKU", "KFH", "0902", "DJKU", "KFH", "0902"}}},
      {"guests-in-vacant",
       {{"【0903】客房记录无人,旅客记录1人", "KFKU", "KFH", "0903", "DJKU", "KFH", "0903"}}},
      {"headcount",
       {{"【0904】客房记录2人,旅客记录1人", "KFKU", "KFH", "0904", "DJKU", "KFH", "0904"}}},
      {"group-account",
       {{"【0905】客房信息表和旅客信息表团队账号不一致", "KFKU", "KFH", "0905", "DJKU", "KFH",
         "0905"}}},
      {"bad-item", {{"无效消费记录，消费项目：K01", "XFKU", "XFXM", "K01", "", "", ""}}},
      {"charge-no-account",
       {{"消费记录无账号或无日期，账号：D0001", "XFKU", "BH", "D0001", "", "", ""}}},
      {"card-left",
       {{"【0908】孙丽    旅客已退房，但房卡未注销！", "DJKU", "BH", "9990008001", "ICK", "BH",
         "9990008001"}}},
      {"card-no-guest",
       {{"【0909】钱军    房卡：旅客信息找不到！", "ICK", "BH", "9990009001", "DJKU", "BH",
         "9990009001"}}},
      // 61 bytes of message: the title keeps 59, never half of the last "】".
      {"card-other-room",
       {{"【0A1B2C3D4E5F601】房卡,客房号码【8101】,旅客登记房号【0910", "DJKU", "BH", "9990010001",
         "ICK", "BH", "9990010001"}}},
      {"bill-flag",
       {{"旅客信息和账单标志不一致：【9990011001】", "DJKU", "BH", "9990011001", "XFKU", "BH",
         "9990011001"}}},
      {"cash-settlement",
       {{"结账数据不一致,结账号【2612019912】出错金额:10.00", "XFKU", "JZH", "2612019912", "", "",
         ""}}},
      {"signed-bill",
       {{"客户签单错误，账号:【C999000013】,消费80.00,签单:88.00", "CYYDD", "BH", "C999000013",
         "XFKU", "INBH", "C999000013"}}},
      {"signed-transfer",
       {{"签单转账错误,账号【9990014001】，转出300.00,转入:280.00", "XFKU", "PZH", "2612019914",
         "XFKU", "JZH", "2612019914"}}},
      {"deposit-transfer",
       {{"押金转账错误，押金单【Y999000015】，金额-100.00", "XFKU", "PZH", "Y999000015", "", "",
         ""}}},
      {"bill-no-guest",
       {{"无主账单或账号出错,账号：【9990016001】2026/12/01   126.00", "DJKU", "BH", "9990016001",
         "XFKU", "BH", "9990016001"}}},
      {"bill-no-company",
       {{"无主账单或账号出错,账号：【D9917     】2026/12/01   70.00", "DWKU", "BH", "D9917", "XFKU",
         "BH", "D9917"}}},
      {"bill-no-order",
       {{"无主账单或账号出错,账号：【S999000018】2026/12/01   35.00", "CYYDD", "BH", "S999000018",
         "XFKU", "BH", "S999000018"}}},
      {"gold-settlement",
       {{"金卡结账号【2612019919】错误，账单:-20.00,金卡:-15.00", "VIPXF", "JZH", "2612019919",
         "XFKU", "JZH", "2612019919"}}},
      {"gold-no-card",
       {{"无主金卡账单，卡号【6688999920】 金额:300.00", "VIPXF", "XH", "6688999920", "XFKU", "JZH",
         "2612019920"}}},
      {"gold-transfer",
       {{"金卡转账一致性错误，结账号【2612019921】 金额:-10.00", "VIPXF", "JZH", "2612019921", "",
         "", ""}}},
      {"voucher",
       {{"【P999000022】预付凭证账单不一致：账单:400.00,凭证:350.00", "FP", "PZH", "P999000022",
         "XFKU", "PZH", "P999000022"}}},
      {"order-no-settlement",
       {{"其它消费无结账记录:【C999000023】20261201  18:30:00", "CYYDD", "BH", "C999000023", "XFKU",
         "BH", "C999000023"}}},
  };
  return table;
}

// The report of a clean hotel (both switches on, as generated): one OK line per slot.
std::vector<Row> cleanReport() {
  auto ok = [](const std::string& text, int blanks) {
    return okRow(text + std::string(blanks, ' ') + "OK！");
  };
  return {ok("客房房态记录一致性检查", 9),       ok("客房和旅客人数一致性检查", 7),
          ok("客房和旅客团队账号一致性检查", 4), ok("消费记录有效性检查", 13),
          ok("旅客IC卡数据一致性检查", 9),       ok("旅客和账单标志一致性检查", 8),
          ok("现金结账账单数据一致性检查", 6),   ok("签单转账账单数据一致性检查", 6),
          ok("消费记录有效性检查", 13),          ok("金卡账单一致性检查", 13),
          ok("预付凭证一致性检查", 13)};
}

// The report with the findings of the planted kinds (1-based) where their checks write: in
// place of the OK line of the check or its group; check 6 before check 7's output and check
// 23 at the end, which have no OK line.
std::vector<Row> expectedReport(const std::vector<int>& planted) {
  static const int kSlot[24] = {0, 0, 1, 1, 1, 2, 3, 3, 4, 4, 4,  5,
                                6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 11};
  std::vector<Row> okLines = cleanReport(), rows;
  for (int slot = 0; slot <= 11; ++slot) {
    bool found = false;
    for (int kind : planted) {
      if (kSlot[kind] != slot) continue;
      const std::vector<Row>& f = kinds()[size_t(kind - 1)].findings;
      rows.insert(rows.end(), f.begin(), f.end());
      found = found || kind != 6;
    }
    if (slot < 11 && !found) rows.push_back(okLines[size_t(slot)]);
  }
  return rows;
}

// A demo hotel generated with --inject as the data directory, its data source, the connection.
class InjectedHotel {
 public:
  explicit InjectedHotel(const std::string& names)
      : root_(audittest::uniqueTempPath("inject-hotel-")),
        odbcIni_(audittest::uniqueTempPath("inject-odbc-")) {
    std::string command =
        kMkhotel + " " + root_ + kHotelArgs + " --inject " + names + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "failed: " << command;
      return;
    }
    connected_ = audittest::connectHotel(root_, odbcIni_);
  }
  ~InjectedHotel() {
    if (connected_) dbDisconnect();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove_all(odbcIni_, ignored);
  }
  bool ready() const { return connected_; }
  std::vector<Row> audit() {
    RequestRecord record{};
    EXPECT_EQ(1, runConsistencyAudit(&record));
    return audittest::parseReport(audittest::readBytes(root_ + "/_SJHC.DBF"));
  }

 private:
  std::string root_, odbcIni_;
  bool connected_ = false;
};

TEST(InjectAudit, EachKindIsFoundByItsOwnCheckAloneAndAllTogetherByAll) {
  std::string all;
  std::vector<int> everyKind;
  for (size_t i = 0; i < kinds().size(); ++i) {
    all += (i ? "," : "") + std::string(kinds()[i].name);
    everyKind.push_back(int(i) + 1);
  }
  struct Run {
    std::string names;
    std::vector<int> planted;
  };
  std::vector<Run> runs;
  for (int kind : everyKind) runs.push_back({kinds()[size_t(kind - 1)].name, {kind}});
  runs.push_back({all, everyKind});
  // Names in any order, and twice, plant each kind once.
  runs.push_back({"voucher,room-status,voucher", {1, 22}});
  for (const Run& run : runs) {
    SCOPED_TRACE(run.names);
    InjectedHotel hotel(run.names);
    if (!hotel.ready()) continue;
    EXPECT_EQ(expectedReport(run.planted), hotel.audit());
  }
}

TEST(InjectAudit, UnknownNamesAreRefusedAndListNamesEveryKind) {
  std::string out = audittest::uniqueTempPath("inject-out-");
  std::string dir = audittest::uniqueTempPath("inject-refused-");
  const char* refused[] = {"bogus", "room-status,bogus", "room-status,", "Voucher"};
  for (const char* names : refused) {
    std::string command =
        kMkhotel + " " + dir + kHotelArgs + " --inject '" + names + "' >" + out + " 2>&1";
    // A normal exit keeps its status in the second byte and leaves the low bits clear.
    int status = std::system(command.c_str());
    EXPECT_EQ(0x200, status & 0xFF7F) << names;
    std::string message = audittest::readBytes(out);
    for (const Kind& k : kinds()) EXPECT_NE(message.find(k.name), std::string::npos) << names;
    EXPECT_FALSE(fs::exists(dir)) << names;
  }
  ASSERT_EQ(0, std::system((kMkhotel + " --inject list >" + out).c_str()));
  std::istringstream listed(audittest::readBytes(out));
  std::string line;
  for (const Kind& k : kinds()) {
    ASSERT_TRUE(std::getline(listed, line));
    EXPECT_EQ(k.name, line.substr(0, line.find(' ')));
  }
  EXPECT_FALSE(std::getline(listed, line)) << "more names than kinds";
  std::remove(out.c_str());
}

}  // namespace
