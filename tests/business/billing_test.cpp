// Phone call billing in-process on small hand-made tables: the pricing rules as one table of
// cases, each checked in the call log (DHFKU) and the guest's bill (XFKU) as read back from
// the files, and the tables the billing teaches itself (new extensions and prefixes).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "business/phone_billing.h"
#include "tests/business/hotel_fixture.h"

namespace {

class BillingTest : public HotelFixture {
 protected:
  void SetUp() override {
    HotelFixture::SetUp();
    createTables("DHHM PHONE DHFKL DJKU HZKU XFKU DHFKU");
    exec("INSERT INTO DHHM VALUES ('8101','8101','8101','客房',.F.,.F.)");
    exec("INSERT INTO DHHM VALUES ('8102','8102','8102','客房',.T.,.T.)");
    exec("INSERT INTO DHHM VALUES ('8103','8103','8103','客房',.F.,.F.)");
    exec("INSERT INTO DHHM VALUES ('6001','6001','6001','总台',.F.,.F.)");
    exec("INSERT INTO DHHM VALUES ('          ','8104','8104','客房',.F.,.F.)");
    // Prefix, TA, DJA, TB, DJB, KA, FJF, KB, MF, area, type.
    exec("INSERT INTO PHONE VALUES ('01',180,0.5,60,0.3,1.5,1,'0',.F.,'北京','国内')");
    exec("INSERT INTO PHONE VALUES ('0',60,1,60,1,1,0,'0',.F.,'长途','国内')");
    exec("INSERT INTO PHONE VALUES ('02',60,0.5,0,0,1,0,'1',.F.,'上海','国内')");
    exec("INSERT INTO PHONE VALUES ('8',60,0.3,60,0.3,1,0,'0',.T.,'内线','内线')");
    exec("INSERT INTO PHONE VALUES ('5',60,0.25,60,0.25,0.8,0,'0',.F.,'市话','市话')");
    exec("INSERT INTO PHONE VALUES ('6',60,0.35,60,0.35,1,0,'0',.F.,'市话','市话')");
    exec("INSERT INTO PHONE VALUES ('9',60,0,60,0,1,0,'0',.F.,'免费','免费')");
    exec("INSERT INTO DHFKL VALUES ('1','00:00:00','07:00:00',0.5,'22:00:00','23:59:59',0.6,"
         "'01/01,10/01',0.7,'',1)");
    exec("INSERT INTO DJKU VALUES ('T','0000001001','8101','张三',{^2020-01-01},'12:00',{},'',"
         "'',1)");
    exec("INSERT INTO DJKU VALUES ('T','0000001002','8102','李四',{^2020-01-01},'12:00',{},'',"
         "'',1)");
    exec("INSERT INTO DJKU VALUES ('T','0000001003','8104','王五',{^2020-01-01},'12:00',{},'',"
         "'',1)");
    exec("INSERT INTO HZKU (DATER,BC) VALUES ({^2026-12-01},'001')");
  }

  // Bills one call; returns the reply's status.
  int bill(const char* dhl, const char* dhs, char byDhl, const char* dialled, int seconds,
           const char* bandTime = "12:00:00", const char* callDate = "26/12/05") {
    RequestRecord rec = blankRecord(120);
    CallRecord call;
    memset(&call, 0, sizeof call);
    call.num = 77;
    strcpy(call.bandTime, bandTime);
    strcpy(call.callDate, callDate);
    strcpy(call.callTime, "14:05:33");
    call.seconds = seconds;
    strcpy(call.dialled, dialled);
    strcpy(call.dhl, dhl);
    strcpy(call.dhs, dhs);
    call.byDhl = byDhl;
    memcpy(rec.text, &call, sizeof call);
    billPhoneCall(&rec);
    last = rec;
    return rec.status;
  }

  std::string logged(const char* column) { return field("DHFKU", column, recordCount("DHFKU")); }

  RequestRecord last;
};

TEST_F(BillingTest, PricingCases) {
  struct Case {
    const char* ext;
    const char* dialled;
    int seconds;
    const char* bandTime;
    const char* callDate;
    const char* amount;  // XFJE as stored in the call log
    const char* tf;
    bool posted;         // a charge in XFKU
  } cases[] = {
      {"8101", "01062345678", 180, "12:00:00", "26/12/05", "0.50", "J", true},  // = TA
      {"8101", "01062345678", 181, "12:00:00", "26/12/05", "0.80", "J", true},  // TA + 1
      {"8101", "01062345678", 240, "12:00:00", "26/12/05", "0.80", "J", true},  // TA + TB
      {"8101", "01062345678", 241, "12:00:00", "26/12/05", "1.10", "J", true},  // TA + TB + 1
      {"8101", "01062345678", 0, "12:00:00", "26/12/05", "0.50", "J", true},
      {"8101", "01062345678", -30, "12:00:00", "26/12/05", "0.50", "J", true},
      {"8102", "01062345678", 180, "12:00:00", "26/12/05", "1.80", "J", true},  // x1.5 + 1 = 1.75
      {"8101", "0371234567", 61, "12:00:00", "26/12/05", "2.00", "J", true},    // one-character rate
      {"8101", "029999", 600, "12:00:00", "26/12/05", "0.50", "J", true},       // TB 0: DJA + 0.04
      {"8101", "029999", 60, "03:00:00", "26/12/05", "0.30", "J", true},        // band 1: 0.29
      {"8101", "029999", 60, "23:00:00", "26/12/05", "0.30", "J", true},        // band 2: 0.34
      {"8101", "029999", 60, "12:00:00", "26/10/01", "0.40", "J", true},        // date: 0.39
      {"8101", "029999", 60, "03:00:00", "26/10/01", "0.30", "J", true},        // smallest wins
      {"8101", "51234567", 60, "12:00:00", "26/12/05", "0.30", "J", true},      // 0.25 -> 0.3
      {"8101", "61234567", 60, "12:00:00", "26/12/05", "0.30", "J", true},      // 0.35 -> 0.3
      {"8102", "51234567", 60, "12:00:00", "26/12/05", "0.30", "J", true},      // KA 0.8 ignored
      {"8101", "8001", 60, "12:00:00", "26/12/05", "0.30", "M", false},         // free rate
      {"8103", "01062345678", 60, "12:00:00", "26/12/05", "0.50", "D", false},  // vacant room
      {"6001", "01062345678", 60, "12:00:00", "26/12/05", "0.50", "J", false},  // not a guest room
      {"8101", "91234", 60, "12:00:00", "26/12/05", "0.00", "J", false},        // price 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + c.dialled + " " + std::to_string(c.seconds) + "s " +
                 c.bandTime + " " + c.callDate);
    uint32_t charges = recordCount("XFKU");
    ASSERT_EQ(bill(c.ext, c.ext, '0', c.dialled, c.seconds, c.bandTime, c.callDate), 0)
        << last.text;
    EXPECT_EQ(logged("XFJE"), c.amount);
    EXPECT_EQ(logged("TF"), c.tf);
    EXPECT_EQ(logged("DHHM"), c.dialled);
    EXPECT_EQ(recordCount("XFKU"), charges + (c.posted ? 1 : 0));
    if (c.posted) {
      uint32_t n = recordCount("XFKU");
      EXPECT_EQ(field("XFKU", "XFJE", n), c.amount);
      EXPECT_EQ(field("XFKU", "XFXM", n), "XK2");
      EXPECT_EQ(field("XFKU", "DATER", n), "20261202");  // the day after the last summary
      EXPECT_EQ(field("XFKU", "KFH", n), c.ext);
    }
  }
}

TEST_F(BillingTest, NotesAndBookingCodes) {
  ASSERT_EQ(bill("8101", "8101", '0', "01062345678", 95), 0);
  EXPECT_EQ(logged("BZ"), "26/12/05--14:05--95秒 北京");
  uint32_t n = recordCount("XFKU");
  EXPECT_EQ(field("XFKU", "BH", n), "0000001001");
  EXPECT_EQ(field("XFKU", "XM", n), "张三");
  // The area keeps the blanks of its column; the number dialled follows the note.
  EXPECT_EQ(field("XFKU", "BZ", n), "26/12/05--14:05--95秒 北京" + std::string(16, ' ') + "01062345678");
  EXPECT_EQ(logged("DATER"), "20261205");
  EXPECT_EQ(logged("NUM"), "77");

  ASSERT_EQ(bill("8103", "8103", '0', "01062345678", 95), 0);
  EXPECT_EQ(logged("BZ"), "26/12/05--14:05--95秒 空房电话");
}

TEST_F(BillingTest, TeachesUnknownExtensionsAndPrefixes) {
  ASSERT_EQ(bill("7777", "7777", '0', "01062345678", 60), 0);
  EXPECT_EQ(logged("USER"), "不知");
  EXPECT_EQ(logged("BM"), "其它");
  EXPECT_EQ(logged("TF"), "J");
  EXPECT_EQ(firstRow("SELECT USER,BM FROM DHHM WHERE DHS='7777'"), "不知      |其它      |");

  uint32_t rates = recordCount("PHONE");
  ASSERT_EQ(bill("8101", "8101", '0', "4123", 600), 0);
  EXPECT_EQ(logged("XFJE"), "0.20");
  EXPECT_EQ(logged("TYPE"), "不知");
  EXPECT_EQ(logged("BZ"), "26/12/05--14:05--600秒 地区不知");
  EXPECT_EQ(recordCount("PHONE"), rates + 1);
  EXPECT_EQ(trimmed(firstRow("SELECT DHH,TA,TYPE FROM PHONE WHERE DHH='4'")), "4     |180|不知      |");
}

TEST_F(BillingTest, IdentifiesByDhlAndFillsTheDirectory) {
  // By DHL with an empty DHS: the directory's DHS is logged, ID is 1.
  ASSERT_EQ(bill("8101", "", '1', "01062345678", 60), 0);
  EXPECT_EQ(logged("DHS"), "8101");
  EXPECT_EQ(logged("ID"), "1");
  // By DHS of an extension whose DHL is blank: the directory's DHL is filled in.
  ASSERT_EQ(bill("5555", "8104", '0', "01062345678", 60), 0);
  EXPECT_EQ(firstRow("SELECT DHL FROM DHHM WHERE DHS='8104'"), "5555      |");
}

TEST_F(BillingTest, QuotesInTheCallRecordFailTheRequestAndWriteNothing) {
  uint32_t logRows = recordCount("DHFKU");
  EXPECT_LT(bill("8101", "8101", '0', "0','1','2", 60), 0);
  EXPECT_LT(bill("81'1", "8101", '1', "01062345678", 60), 0);
  EXPECT_EQ(recordCount("DHFKU"), logRows);
  EXPECT_EQ(recordCount("DHHM"), 5u);
}

}  // namespace
