// The data consistency audit: report table, switches, business date, and the 23 checks run
// from one static table (statement templates, columns read, kind, group, message builder).
#include "business/consistency_audit.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/db_connection.h"
#include "data/db_export.h"
#include "data/db_run_ahead.h"
#include "data/dbf_format.h"
#include "data/dbf_table.h"
#include "platform/file.h"
#include "platform/text.h"
#include "service/process_values.h"
#include "service/request_record.h"

namespace {

// ---------------------------------------------------------------------------------------
// Bounded text

// Appends to a fixed buffer, always NUL-terminated; remembers whether anything was lost.
class Text {
 public:
  Text(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) { buffer_[0] = 0; }
  Text& add(const char* s) { return add(s, std::strlen(s)); }
  // At most n bytes of s, stopping at its NUL.
  Text& add(const char* s, size_t n) {
    n = strnlen(s, n);
    size_t room = capacity_ - 1 - length_;
    if (n > room) {
      n = room;
      overflowed_ = true;
    }
    std::memcpy(buffer_ + length_, s, n);
    length_ += n;
    buffer_[length_] = 0;
    return *this;
  }
  // Bytes from..to-1 of s (1-based "bytes 5-6" is slice(s, 4, 6)), as far as s reaches.
  Text& slice(const char* s, size_t from, size_t to) {
    size_t length = std::strlen(s);
    if (from >= length) return *this;
    return add(s + from, to - from);
  }
  bool overflowed() const { return overflowed_; }

 private:
  char* buffer_;
  size_t capacity_;
  size_t length_ = 0;
  bool overflowed_ = false;
};

// Copies s into out (capacity bytes), cut to limit bytes on a character boundary.
void copyCut(char* out, size_t capacity, const char* s, size_t limit) {
  if (limit > capacity - 1) limit = capacity - 1;
  size_t n = platform::gbkPrefixLength(s, limit);
  std::memcpy(out, s, n);
  out[n] = 0;
}

// Appends s as an SQL character literal. The dialect has no escapes but three delimiters, so
// a text holding a single quote goes between double quotes, or brackets; a text holding all
// three delimiters has its single quotes turned into grave accents.
void addQuoted(Text& t, const char* s) {
  if (std::strchr(s, '\'') == nullptr) {
    t.add("'").add(s).add("'");
  } else if (std::strchr(s, '"') == nullptr) {
    t.add("\"").add(s).add("\"");
  } else if (std::strchr(s, ']') == nullptr) {
    t.add("[").add(s).add("]");
  } else {
    t.add("'");
    for (const char* p = s; *p; ++p) t.add(*p == '\'' ? "`" : p, 1);
    t.add("'");
  }
}

// ---------------------------------------------------------------------------------------
// The report table

const char kReportFile[] = "_SJHC.DBF";

struct ReportColumn {
  const char* name;
  int width;
};
const int kReportColumnCount = 7;
const ReportColumn kReportColumns[kReportColumnCount] = {
    {"TITL", 60}, {"DBF1", 8}, {"FIEL1", 10}, {"VAL1", 10},
    {"DBF2", 8},  {"FIEL2", 10}, {"VAL2", 10}};
// Header, one descriptor per column, the 0x0D terminator and the backlink area: 520 bytes.
const int kReportHeaderLength =
    sizeof(DbfHeader) + sizeof(DbfFieldDescriptor) * kReportColumnCount + kDbfBacklinkArea;

void putLe(unsigned char* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Creates "_SJHC.DBF" as an empty table of the seven report columns, replacing any earlier
// one. Returns false when it cannot be created or written.
bool createReportTable() {
  unsigned char header[kReportHeaderLength] = {};
  header[0] = 0x30;
  putLe(header + 8, kReportHeaderLength, 2);
  uint32_t displacement = 1;
  for (int i = 0; i < kReportColumnCount; ++i) {
    unsigned char* descriptor = header + 32 + 32 * i;
    std::memcpy(descriptor, kReportColumns[i].name, std::strlen(kReportColumns[i].name));
    descriptor[11] = 'C';
    putLe(descriptor + 12, displacement, 4);
    descriptor[16] = static_cast<unsigned char>(kReportColumns[i].width);
    displacement += kReportColumns[i].width;
  }
  putLe(header + 10, displacement, 2);  // the record length (117): deletion byte and columns
  // The descriptors end with the usual 0x0D terminator, so that every DBF reader (not only
  // those that go by the header length) can open the report.
  header[32 + 32 * kReportColumnCount] = 0x0D;
  char path[260];
  std::snprintf(path, sizeof path, "%s\\%s", dataDirectory, kReportFile);
  platform::FileHandle file = platform::fileOpen(
      path, platform::kAccessRead | platform::kAccessWrite, 0, platform::kCreateAlways);
  if (file == platform::kInvalidFile) return false;
  uint32_t written = 0;
  bool ok = platform::fileWrite(file, header, sizeof header, &written) && written == sizeof header;
  platform::fileClose(file);
  if (!ok) platform::fileDelete(path);  // no headless table left behind (disk full)
  return ok;
}

// ---------------------------------------------------------------------------------------
// The checks

// A DBF field is at most 255 bytes wide, so this holds any field read and its NUL.
const size_t kFieldBuffer = 256;
const int kMaxColumns = 5;

// OK lines: the text, blanks to a fixed column, "OK！".
const char kOkRoomStatus[] = "客房房态记录一致性检查         OK！";
const char kOkHeadCounts[] = "客房和旅客人数一致性检查       OK！";
const char kOkGroupAccount[] = "客房和旅客团队账号一致性检查    OK！";
const char kOkChargeRecords[] = "消费记录有效性检查             OK！";
const char kOkKeyCards[] = "旅客IC卡数据一致性检查         OK！";
const char kOkGuestFlags[] = "旅客和账单标志一致性检查        OK！";
const char kOkCashBills[] = "现金结账账单数据一致性检查      OK！";
const char kOkSignedBills[] = "签单转账账单数据一致性检查      OK！";
const char kOkGoldCards[] = "金卡账单一致性检查             OK！";
const char kOkVouchers[] = "预付凭证一致性检查             OK！";
static_assert(sizeof kOkRoomStatus == 36 && sizeof kOkHeadCounts == 36 &&
                  sizeof kOkGroupAccount == 37 && sizeof kOkChargeRecords == 36 &&
                  sizeof kOkKeyCards == 36 && sizeof kOkGuestFlags == 37 &&
                  sizeof kOkCashBills == 37 && sizeof kOkSignedBills == 37 &&
                  sizeof kOkGoldCards == 36 && sizeof kOkVouchers == 36,
              "OK lines are 35 or 36 GBK bytes");

// One record's values: as read (the field up to its first NUL), and as held for messages and
// report columns (KFH 63 bytes, XM 31, others 15). fetched is the follow-up's value.
struct Values {
  char read[kMaxColumns][kFieldBuffer];
  char held[kMaxColumns][64];
  const char* fetched = "";
};

// A finding as written: the message and the six report texts (value pointers into Values).
struct Finding {
  char title[512];
  const char* dbf1;
  const char* fiel1;
  const char* val1;
  const char* dbf2;
  const char* fiel2;
  const char* val2;
};

enum Kind { kListing, kComparing, kExistence };
// How a group member clears its group's flag: when its result file opens, or when it writes
// a row.
enum Flag { kNoFlag, kClearWhenOpened, kClearWhenDiffers };
enum Gate { kAlways, kGoldCards, kVouchers };

// The report row of a finding: tables, key columns and the index of the value shown (-1 for
// an empty text).
struct RowSpec {
  const char* dbf1;
  const char* fiel1;
  int val1;
  const char* dbf2;
  const char* fiel2;
  int val2;
};

typedef void (*ComposeMessage)(const Values& v, Text& m, Finding* f);

// Statement templates: "@D" is the business date and "@0".."@4" the value of that column,
// each written as a quoted literal.
struct Check {
  int number;
  Gate gate;
  const char* listing;
  const char* columns[kMaxColumns];
  Kind kind;
  const char* followUp;
  const char* followUpUnlessD;  // existence check: used when column 0 does not begin with 'D'
  int compared;                 // comparing check: the column compared with the fetched value
  Flag flag;
  bool opensGroup;
  const char* ownOk;    // written when the listing is empty
  const char* groupOk;  // written after this, the group's last member, while the flag holds
  RowSpec row;
  ComposeMessage compose;
};

const char* v0(const Values& v) { return v.held[0]; }

// Message builders, one per check (the shared ones serve several).
void roomWrong(const Values& v, Text& m, Finding*) { m.add("【").add(v0(v)).add("】客房记录出错"); }
void roomWithoutGuests(const Values& v, Text& m, Finding*) {
  m.add("【").add(v0(v)).add("】客房记录").add(v.held[1]).add("人,旅客记录无人");
}
void guestsWithoutRoom(const Values& v, Text& m, Finding*) {
  m.add("【").add(v0(v)).add("】客房记录无人,旅客记录").add(v.held[1]).add("人");
}
void headCountsDiffer(const Values& v, Text& m, Finding*) {
  m.add("【")
      .add(v0(v))
      .add("】客房记录")
      .add(v.held[1])
      .add("人,旅客记录")
      .add(v.held[2])
      .add("人");
}
void groupAccount(const Values& v, Text& m, Finding*) {
  m.add("【").add(v0(v)).add("】客房信息表和旅客信息表团队账号不一致");
}
void invalidItem(const Values& v, Text& m, Finding*) {
  m.add("无效消费记录，消费项目：").add(v0(v));
}
void chargeWithoutSettlement(const Values& v, Text& m, Finding*) {
  bool noAccountOrDate = v.held[0][0] == ' ' || v.held[1][0] == ' ';
  m.add(noAccountOrDate ? "消费记录无账号或无日期，账号："
                        : "结账记录无结账号或无结账日期，账号：");
  m.add(v0(v));
}
void cardOfGuestGone(const Values& v, Text& m, Finding*) {
  m.add("【").add(v.held[2], 4).add("】").add(v.held[3]);
  m.add(v.held[0][0] == 'T' ? "旅客已换房，但房卡未注销！" : "旅客已退房，但房卡未注销！");
}
void cardWithoutGuest(const Values& v, Text& m, Finding*) {
  m.add("【").add(v.held[1], 4).add("】").add(v.held[2]).add("房卡：旅客信息找不到！");
}
void cardOfOtherRoom(const Values& v, Text& m, Finding*) {
  m.add("【").add(v.held[1]).add("】房卡,客房号码【").add(v.held[2], 4);
  m.add("】,旅客登记房号【").add(v.held[3], 4).add("】");
}
void guestAndBillFlags(const Values& v, Text& m, Finding*) {
  m.add("旅客信息和账单标志不一致：【").add(v0(v)).add("】");
}
void cashSettlement(const Values& v, Text& m, Finding*) {
  m.add("结账数据不一致,结账号【").add(v.held[1]).add("】出错金额:").add(v.held[2]);
}
void signedBill(const Values& v, Text& m, Finding*) {
  m.add("客户签单错误，账号:【").add(v0(v)).add("】,消费").add(v.fetched).add(",签单:");
  m.add(v.held[1], 10);
}
void signedTransfer(const Values& v, Text& m, Finding*) {
  m.add("签单转账错误,账号【").add(v.held[2]).add("】，转出").add(v.held[1]).add(",转入:");
  m.add(v.fetched, 10);
}
void depositTransfer(const Values& v, Text& m, Finding*) {
  m.add("押金转账错误，押金单【").add(v.held[1]).add("】，金额").add(v.held[3]);
}
void billWithoutOwner(const Values& v, Text& m, Finding*) {
  const char* date = v.held[1];
  m.add("无主账单或账号出错,账号：【").add(v0(v)).add("】").slice(date, 0, 4).add("/");
  m.slice(date, 4, 6).add("/").slice(date, 6, 8).add("   ").add(v.held[2]);
}
void goldSettlement(const Values& v, Text& m, Finding*) {
  m.add("金卡结账号【").add(v0(v)).add("】错误，账单:").add(v.held[1]).add(",金卡:").add(v.fetched);
}
void goldWithoutCard(const Values& v, Text& m, Finding* f) {
  if (v.held[0][0] == ' ') {
    m.add("无主金卡账单，结账号【").add(v.held[1]);
  } else {
    m.add("无主金卡账单，卡号【").add(v0(v));
    f->fiel1 = "XH";
    f->val1 = v0(v);
  }
  m.add("】 金额:").add(v.held[2]);
}
void goldTransfer(const Values& v, Text& m, Finding*) {
  m.add("金卡转账一致性错误，结账号【").add(v0(v)).add("】 金额:").add(v.held[1]);
}
void prepaidVoucher(const Values& v, Text& m, Finding*) {
  m.add("【")
      .add(v0(v))
      .add("】预付凭证账单不一致：账单:")
      .add(v.held[1])
      .add(",凭证:")
      .add(v.fetched);
}
void orderWithoutSettlement(const Values& v, Text& m, Finding*) {
  m.add(v.held[1][0] == 'H' ? "会议室消费无结账记录:【" : "其它消费无结账记录:【");
  m.add(v.held[1]).add("】").add(v.held[2]).add("  ").add(v.held[3]);
}

const RowSpec kRoomOnly = {"KFKU", "KFH", 0, "", "", -1};
const RowSpec kRoomAndGuest = {"KFKU", "KFH", 0, "DJKU", "KFH", 0};
const RowSpec kBillOwner = {"DJKU", "BH", 0, "XFKU", "BH", 0};

// One entry per check, in report order.
// clang-format off
const Check kChecks[] = {
    {1, kAlways,
     "SELECT KFH FROM KFKU WHERE ZH='E02'.AND.(SZ=0.OR.EMPT(KBH)).OR.ZH<>'E02'.AND.(SZ>0.OR."
     "!EMPT(KBH))",
     {"KFH"}, kListing, nullptr, nullptr, 0, kNoFlag, false, kOkRoomStatus, nullptr,
     kRoomOnly, roomWrong},
    {2, kAlways,
     "SELECT KFH,SZ FROM KFKU WHERE ZH='E02'.AND.KFH NOT IN (SELECT KFH FROM DJKU WHERE "
     "TF='T')",
     {"KFH", "SZ"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, true, nullptr, nullptr,
     kRoomAndGuest, roomWithoutGuests},
    {3, kAlways,
     "SELECT KFH,COUNT(*) AS RS FROM DJKU GROUP BY 1 WHERE TF='T'.AND.KFH NOT IN (SELECT KFH "
     "FROM KFKU WHERE ZH='E02')",
     {"KFH", "RS"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, false, nullptr, nullptr,
     kRoomAndGuest, guestsWithoutRoom},
    {4, kAlways,
     "SELECT DJKU.KFH,SZ,COUNT(*) AS RS FROM KFKU,DJKU WHERE KFKU.KFH=DJKU.KFH.AND.KFKU.ZH="
     "'E02'.AND.DJKU.TF='T' GROUP BY 1 HAVING SZ<>RS",
     {"KFH", "SZ", "RS"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, false, nullptr,
     kOkHeadCounts, kRoomAndGuest, headCountsDiffer},
    {5, kAlways,
     "SELECT DJKU.KFH FROM DJKU,KFKU WHERE DJKU.KFH=KFKU.KFH.AND.LEFT(DJKU.BH,7)<>KFKU.KBH."
     "AND.DJKU.TF='T'",
     {"KFH"}, kListing, nullptr, nullptr, 0, kNoFlag, false, kOkGroupAccount, nullptr,
     kRoomAndGuest, groupAccount},
    {6, kAlways, "SELECT XFXM FROM XFKU WHERE !LEFT(XFXM,1) $ 'ZBX'", {"XFXM"}, kListing,
     nullptr, nullptr, 0, kNoFlag, false, nullptr, nullptr, {"XFKU", "XFXM", 0, "", "", -1},
     invalidItem},
    {7, kAlways,
     "SELECT BH,DATER,JZH,JZDATE FROM XFKU WHERE EMPT(BH).OR.EMPT(DATER).OR.TF<>'T'.AND.XFJE"
     "<>0.AND.(EMPT(JZH).OR.EMPT(JZDATE))",
     {"BH", "DATER", "JZH", "JZDATE"}, kListing, nullptr, nullptr, 0, kNoFlag, false,
     kOkChargeRecords, nullptr, {"XFKU", "BH", 0, "", "", -1}, chargeWithoutSettlement},
    {8, kAlways,
     "SELECT D.BH,K.KFH,D.XM,D.TF FROM DJKU AS D,ICK AS K WHERE D.BH=K.BH.AND.K.TF='T'.AND."
     "LEFT(K.CODE,2)<>'F8'.AND.(D.TF<>'T'.OR.!EMPT(HNAME))",
     {"TF", "BH", "KFH", "XM"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, true,
     nullptr, nullptr, {"DJKU", "BH", 1, "ICK", "BH", 1}, cardOfGuestGone},
    {9, kAlways,
     "SELECT BH,KFH,XM FROM ICK WHERE TF='T'.AND.ISDI(BH).AND.LEFT(CODE,2)<>'F8'.AND.BH NOT "
     "IN (SELECT BH FROM DJKU)",
     {"BH", "KFH", "XM"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, false, nullptr,
     nullptr, {"ICK", "BH", 0, "DJKU", "BH", 0}, cardWithoutGuest},
    {10, kAlways,
     "SELECT D.BH,K.CODE,K.KFH,D.KFH AS KF FROM DJKU AS D,ICK AS K WHERE D.BH=K.BH.AND.K.KFH"
     "<>D.KFH.AND.D.TF='T'.AND.K.TF='T'.AND.LEFT(K.CODE,2)<>'F8'.AND.EMPT(K.HDATE)",
     {"BH", "CODE", "KFH", "KF"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, false,
     nullptr, kOkKeyCards, {"DJKU", "BH", 0, "ICK", "BH", 0}, cardOfOtherRoom},
    {11, kAlways,
     "SELECT XFKU.BH,XFKU.DATER,SUM(XFKU.XFJE) AS JE FROM XFKU,DJKU GROUP BY 1 WHERE XFKU.BH="
     "DJKU.BH.AND.XFKU.TF='T'.AND.!DJKU.TF $ 'TG'",
     {"BH", "DATER", "JE"}, kListing, nullptr, nullptr, 0, kNoFlag, false, kOkGuestFlags,
     nullptr, kBillOwner, guestAndBillFlags},
    {12, kAlways,
     "SELECT JZH,SUM(XFJE) AS JE,BH FROM XFKU WHERE TF='J'.AND.!EMPT(JZH) GROUP BY JZH HAVING "
     "SUM(XFJE)<>0",
     {"BH", "JZH", "JE"}, kListing, nullptr, nullptr, 0, kNoFlag, false, kOkCashBills, nullptr,
     {"XFKU", "JZH", 1, "", "", -1}, cashSettlement},
    {13, kAlways,
     "SELECT INBH,XFJE,BH FROM XFKU WHERE DTOS(DATER)=@D.AND.LEFT(BH,1)='D'.AND.LEFT(INBH,1) "
     "$ 'CSH'",
     {"INBH", "XFJE", "BH"}, kComparing, "SELECT YSK FROM CYYDD WHERE BH=@0", nullptr, 1,
     kClearWhenDiffers, true, nullptr, nullptr, {"CYYDD", "BH", 0, "XFKU", "INBH", 0},
     signedBill},
    {14, kAlways,
     "SELECT JZH,SUM(XFJE+ZJE) AS ZJE,BH FROM XFKU WHERE TF='Z'.AND.DTOS(JZDATE)=@D.AND.LEFT("
     "XFXM,2)<>'BY'.AND.LEFT(XFXM,2)<>'BS' GROUP BY JZH",
     {"JZH", "ZJE", "BH"}, kComparing,
     "SELECT SUM(XFJE+ZJE) FROM XFKU WHERE PZH=@0.AND.LEFT(XFXM,1)<>'B'", nullptr, 1,
     kClearWhenDiffers, false, nullptr, nullptr, {"XFKU", "PZH", 0, "XFKU", "JZH", 0},
     signedTransfer},
    {15, kAlways,
     "SELECT BH,PZH,XFXM,ZJE,DTOS(DATER) AS RQ FROM XFKU WHERE TF='Z'.AND.DTOS(JZDATE)=@D.AND."
     "LEFT(XFXM,2)='BY'",
     {"BH", "PZH", "XFXM", "ZJE", "RQ"}, kComparing,
     "SELECT XFJE+ZJE FROM XFKU WHERE DTOS(DATER)=@4.AND.XFXM=@2.AND.PZH=@1.AND.XFJE+ZJE<0."
     "AND.INBH=@0",
     nullptr, 3, kClearWhenDiffers, false, nullptr, kOkSignedBills,
     {"XFKU", "PZH", 1, "", "", -1}, depositTransfer},
    {16, kAlways,
     "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE !LEFT(BH,1) $ 'DXCSH'.AND.BH NOT "
     "IN (SELECT BH FROM DJKU)",
     {"BH", "DATER", "XFJE"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, true, nullptr,
     nullptr, kBillOwner, billWithoutOwner},
    {17, kAlways,
     "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE LEFT(BH,1)='D'.AND.BH NOT IN "
     "(SELECT BH FROM DWKU)",
     {"BH", "DATER", "XFJE"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, false, nullptr,
     nullptr, {"DWKU", "BH", 0, "XFKU", "BH", 0}, billWithoutOwner},
    {18, kAlways,
     "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE LEFT(BH,1) $ 'CSH'.AND.BH NOT IN "
     "(SELECT BH FROM CYYDD)",
     {"BH", "DATER", "XFJE"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, false, nullptr,
     kOkChargeRecords, {"CYYDD", "BH", 0, "XFKU", "BH", 0}, billWithoutOwner},
    {19, kGoldCards,
     "SELECT JZH,SUM(XFJE) FROM XFKU GROUP BY 1 WHERE DTOS(DATER)=@D.AND.INLI(XFXM,'ZIZ',"
     "'ZIC','BIC')",
     {"JZH", "XFJE"}, kComparing, "SELECT SUM(XFJE) FROM VIPXF WHERE JZH=@0.AND.!EMPT(XFJE)",
     nullptr, 1, kClearWhenDiffers, true, nullptr, nullptr,
     {"VIPXF", "JZH", 0, "XFKU", "JZH", 0}, goldSettlement},
    {20, kGoldCards,
     "SELECT XH,XFJE,JZH FROM VIPXF WHERE DTOS(DATER)=@D.AND.XH NOT IN (SELECT XH FROM "
     "VIPDICT)",
     {"XH", "JZH", "XFJE"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, false, nullptr,
     nullptr, {"VIPXF", "JZH", 1, "XFKU", "JZH", 1}, goldWithoutCard},
    {21, kGoldCards,
     "SELECT JZH,SUM(XFJE),DATER FROM VIPXF WHERE LEFT(TYPE,1)='3' GROUP BY 1 HAVING "
     "SUM(XFJE)<>0",
     {"JZH", "XFJE", "DATER"}, kListing, nullptr, nullptr, 0, kClearWhenOpened, false, nullptr,
     kOkGoldCards, {"VIPXF", "JZH", 0, "", "", -1}, goldTransfer},
    {22, kVouchers,
     "SELECT PZH,-XFJE AS XFJE FROM XFKU WHERE XFXM='BY2'.AND.DTOS(DATER)=@D.AND.XFJE<0",
     {"PZH", "XFJE"}, kComparing,
     "SELECT XFJE FROM FP WHERE LB='BY2'.AND.PZH=@0.AND.DTOS(DATER)=@D.AND.TF='J'", nullptr, 1,
     kClearWhenDiffers, true, nullptr, kOkVouchers, {"FP", "PZH", 0, "XFKU", "PZH", 0},
     prepaidVoucher},
    {23, kAlways,
     "SELECT TF,BH,DATER,SJ FROM CYYDD WHERE DTOS(DATER)=@D.AND.TF $ 'DJ'",
     {"TF", "BH", "DATER", "SJ"}, kExistence, "SELECT BH FROM XFKU WHERE INBH=@1",
     "SELECT BH FROM XFKU WHERE BH=@1", 0, kNoFlag, false, nullptr, nullptr,
     {"CYYDD", "BH", 1, "XFKU", "BH", 1}, orderWithoutSettlement},
};
// clang-format on
const int kCheckCount = sizeof kChecks / sizeof kChecks[0];
static_assert(kCheckCount == 23);

// ---------------------------------------------------------------------------------------
// Running the checks

// How far the listing queries may run ahead of the check being reported (they wait, results
// and all, until their check comes), and on how many threads: two queries at once keep both
// cores busy while one of them is in a part of its work that runs on one thread.
const int kListingsAhead = 8;
const int kListingThreads = 2;

struct Audit {
  RequestRecord* record;
  DbfTable* table;
  char date[9];
  bool goldCards;
  bool vouchers;
  bool groupFlag;
  DbRunAhead* listings;  // the listing queries of the checks that run, in report order
};

// Expands a statement template into out (a buffer the size of `text`). False when it does not
// fit (the record is then skipped rather than a cut statement run).
bool buildStatementInto(const Audit& audit, const char* tmpl, const Values* v, char* out) {
  Text t(out, sizeof audit.record->text);
  for (const char* p = tmpl; *p; ++p) {
    if (p[0] == '@' && p[1] == 'D') {
      addQuoted(t, audit.date);
      ++p;
    } else if (p[0] == '@' && p[1] >= '0' && p[1] < '0' + kMaxColumns && v != nullptr) {
      addQuoted(t, v->read[p[1] - '0']);
      ++p;
    } else {
      t.add(p, 1);
    }
  }
  return !t.overflowed();
}

bool buildStatement(const Audit& audit, const char* tmpl, const Values* v) {
  return buildStatementInto(audit, tmpl, v, audit.record->text);
}

size_t heldLimit(const char* column) {
  if (std::strcmp(column, "KFH") == 0) return 63;
  if (std::strcmp(column, "XM") == 0) return 31;
  return 15;
}

// Reads the check's columns of one result record. False when any read fails.
bool readValues(const Audit& audit, const Check& c, uint32_t recordNumber, Values* v) {
  for (int i = 0; i < kMaxColumns && c.columns[i] != nullptr; ++i) {
    if (!audit.table->readField(v->read[i], c.columns[i], recordNumber)) return false;
    copyCut(v->held[i], sizeof v->held[i], v->read[i], heldLimit(c.columns[i]));
  }
  return true;
}

void writeOkLine(RequestRecord* record, const char* line) {
  insertAuditRow(record, line, "", "", "", "", "", "");
}

void report(Audit& audit, const Check& c, const Values& v) {
  Finding f;
  const RowSpec& r = c.row;
  f.dbf1 = r.dbf1, f.fiel1 = r.fiel1, f.val1 = r.val1 < 0 ? "" : v.held[r.val1];
  f.dbf2 = r.dbf2, f.fiel2 = r.fiel2, f.val2 = r.val2 < 0 ? "" : v.held[r.val2];
  Text message(f.title, sizeof f.title);
  c.compose(v, message, &f);
  insertAuditRow(audit.record, f.title, f.dbf1, f.fiel1, f.val1, f.dbf2, f.fiel2, f.val2);
  if (c.flag == kClearWhenDiffers) audit.groupFlag = false;
}

// Runs the follow-up query of a comparing check and reports the record when the fetched value
// differs from the listed one.
void compareRecord(Audit& audit, const Check& c, Values& v) {
  RequestRecord* record = audit.record;
  if (!buildStatement(audit, c.followUp, &v) || dbQueryFirstRow(record) != 0) return;
  // The first-row text without its last character, the bar after the one column.
  char fetched[sizeof record->text];
  size_t length = strnlen(record->text, sizeof record->text - 1);
  if (length > 0) --length;
  std::memcpy(fetched, record->text, length);
  fetched[length] = 0;
  if (std::strcmp(fetched, v.read[c.compared]) == 0) return;
  v.fetched = fetched;
  report(audit, c, v);
  v.fetched = "";
}

void existenceRecord(Audit& audit, const Check& c, const Values& v) {
  const char* tmpl = v.read[0][0] == 'D' ? c.followUp : c.followUpUnlessD;
  if (!buildStatement(audit, tmpl, &v)) return;
  if (dbQueryFirstRow(audit.record) == 0 && audit.record->rowCount == 0) report(audit, c, v);
}

// Runs check c, whose listing is query `listing` of audit.listings.
void runCheck(Audit& audit, const Check& c, int listing) {
  RequestRecord* record = audit.record;
  if (!buildStatement(audit, c.listing, nullptr) ||
      audit.listings->exportToDbf(listing, record) != 0) {
    return;
  }
  int rows = record->rowCount;
  if (!audit.table->open(record->text, rows, 0, "")) {
    if (c.ownOk != nullptr && rows == 0) writeOkLine(record, c.ownOk);
    return;
  }
  if (c.flag == kClearWhenOpened) audit.groupFlag = false;
  Values v;
  for (uint32_t n = 1; n <= audit.table->recordCount; ++n) {
    if (!readValues(audit, c, n, &v)) continue;
    v.fetched = "";
    switch (c.kind) {
      case kListing:
        report(audit, c, v);
        break;
      case kComparing:
        compareRecord(audit, c, v);
        break;
      case kExistence:
        existenceRecord(audit, c, v);
        break;
    }
  }
}

// Reads the switches from record 1 of SYSTEM.DBF: YJAUTO "T" turns the voucher check off;
// a VIP byte above '2' (signed) turns the gold card checks on.
bool readSwitches(Audit* audit) {
  char name[] = "SYSTEM";
  char yjauto[kFieldBuffer], vip[kFieldBuffer];
  if (!audit->table->open(name, 1, 0, "")) return false;
  if (!audit->table->readField(yjauto, "YJAUTO", 1)) return false;
  if (!audit->table->readField(vip, "VIP", 1)) return false;
  audit->vouchers = yjauto[0] != 'T';
  audit->goldCards = static_cast<signed char>(vip[0]) > '2';
  return true;
}

// The business date: the day after the latest daily summary, as YYYYMMDD.
bool readBusinessDate(Audit* audit) {
  RequestRecord* record = audit->record;
  std::snprintf(record->text, sizeof record->text, "%s", "SELECT DTOS(MAX(DATER)+1) FROM HZKU");
  if (dbQueryFirstRow(record) != 0) return false;
  size_t n = strnlen(record->text, 8);
  std::memcpy(audit->date, record->text, n);
  audit->date[n] = 0;
  return true;
}

bool gateOpen(const Audit& audit, Gate gate) {
  return gate == kAlways || (gate == kGoldCards && audit.goldCards) ||
         (gate == kVouchers && audit.vouchers);
}

}  // namespace

void insertAuditRow(RequestRecord* record, const char* title, const char* dbf1, const char* fiel1,
                    const char* val1, const char* dbf2, const char* fiel2, const char* val2) {
  const char* texts[kReportColumnCount] = {title, dbf1, fiel1, val1, dbf2, fiel2, val2};
  // Cut copies first: a text may lie in `text` itself, which the statement overwrites.
  char cut[kReportColumnCount][64];
  for (int i = 0; i < kReportColumnCount; ++i)
    copyCut(cut[i], sizeof cut[i], texts[i] != nullptr ? texts[i] : "", kReportColumns[i].width);
  char kept[sizeof record->text];
  std::memcpy(kept, record->text, sizeof kept);
  Text statement(record->text, sizeof record->text);
  statement.add("INSERT INTO _SJHC VALUES(");
  for (int i = 0; i < kReportColumnCount; ++i) {
    if (i > 0) statement.add(",");
    addQuoted(statement, cut[i]);
  }
  statement.add(")");
  if (!statement.overflowed()) dbExecute(record);
  std::memcpy(record->text, kept, sizeof kept);
}

int runConsistencyAudit(RequestRecord* record) {
  if (!createReportTable()) return 0;
  DbfTable table;
  Audit audit = {record, &table, {}, false, false, false, nullptr};
  if (!readSwitches(&audit) || !readBusinessDate(&audit)) return 0;
  // The listings read only the hotel tables, which the audit never writes (its rows go to the
  // report table), so each may run while the checks before it are reported: the export's
  // pauses and the report rows then overlap the next queries.
  std::vector<std::string> texts;
  for (const Check& c : kChecks) {
    char text[sizeof record->text] = {};
    if (gateOpen(audit, c.gate)) buildStatementInto(audit, c.listing, nullptr, text);
    texts.push_back(text);  // a check that does not run has an empty listing, never run
  }
  DbRunAhead listings(texts, kListingsAhead, kListingThreads);
  audit.listings = &listings;
  for (int i = 0; i < kCheckCount; ++i) {
    const Check& c = kChecks[i];
    if (!gateOpen(audit, c.gate)) continue;
    if (c.opensGroup) audit.groupFlag = true;
    runCheck(audit, c, i);
    if (c.groupOk != nullptr && audit.groupFlag) writeOkLine(record, c.groupOk);
  }
  return 1;
}
