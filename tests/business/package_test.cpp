// The base table package and the guest export text file, in-process. The package's replies
// and files go over a socket pair handed to the transport and are read back in order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "business/base_tables.h"
#include "business/guest_export.h"
#include "files/transfer.h"
#include "service/process_values.h"
#include "service/transport.h"
#include "tests/business/hotel_fixture.h"

namespace {

// Reads the whole file in binary. A missing file gives the same empty string as an empty one.
std::string fileBytes(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  std::string bytes;
  if (f == nullptr) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

class PackageTest : public HotelFixture {
 protected:
  void SetUp() override {
    HotelFixture::SetUp();
    // SYSTEM gets one row, HZKU two days, SYSDM one named code and one with a blank name, and the
    // server's hotel name is "Grand".
    createTables("SYSTEM HZKU SYSDM PAPESIZE JFFDB SPDICT");
    exec("INSERT INTO SYSTEM (HOTEL,YJAUTO,VIP) VALUES ('Grand Hotel','F','3')");
    exec("INSERT INTO HZKU (DATER,BC) VALUES ({^2026-12-03},'001')");
    // The later HZKU day, 20261204, is the business date the package leaves behind.
    exec("INSERT INTO HZKU (DATER,BC) VALUES ({^2026-12-04},'001')");
    exec("INSERT INTO SYSDM VALUES ('KFLX','01','标准间')");
    exec("INSERT INTO SYSDM VALUES ('KFLX','02','')");
    exec("INSERT INTO PAPESIZE VALUES ('A4',21,29.7)");
    exec("INSERT INTO JFFDB VALUES ('01','普通',1)");
    exec("INSERT INTO SPDICT VALUES ('XK1','房费',0)");
    setHotelName("Grand");
  }

  // Runs the package with the client's hotel name; returns the final status and everything
  // that was sent before the worker's final reply.
  int package(const char* clientName, std::string* sent) {
    // The package writes to pair[0] through the transport and is read back from pair[1] only after
    // it has finished.
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    RequestRecord rec = blankRecord(401);
    strcpy(rec.text, clientName);
    rec.connection = openConnection(pair[0]);
    std::string received;
    sendBaseTables(&rec);
    // The read loop below runs until end of stream, so it relies on the connection being closed
    // first.
    closeConnection(rec.connection);
    char buffer[65536];
    ssize_t n;
    while ((n = read(pair[1], buffer, sizeof buffer)) > 0) received.append(buffer, n);
    close(pair[1]);
    *sent = received;
    return rec.status;
  }
};

TEST_F(PackageTest, SendsTheClockTheHotelNameAndFiveTablesInOrder) {
  std::string sent;
  ASSERT_EQ(package("", &sent), 0);
  ASSERT_GE(sent.size(), sizeof(RequestRecord));
  RequestRecord first;
  memcpy(&first, sent.data(), sizeof first);
  EXPECT_EQ(first.status, 5);
  // The hotel name sits at offset 200 of text, and the year is in its first two bytes.
  EXPECT_STREQ(first.text + 200, "Grand");
  EXPECT_EQ(+first.rowCount, 1);  // SYSDM rows with a name
  EXPECT_EQ(first.columnCount, 3);
  uint16_t year;
  memcpy(&year, first.text, 2);
  EXPECT_GE(year, 2024);

  size_t at = sizeof first;
  // NAME.DBF is generated and has no local copy to compare with, so only its length is checked: 3
  // × 32 + 296 = 392 bytes, plus dataLength per row.
  size_t nameSize = 32 * 3 + 296 + first.dataLength * first.rowCount;
  struct {
    const char* sentAs;
    std::string local;  // empty: the export
  } files[] = {{"NAME.DBF", ""},
               {"PAPERSIZ.DBF", dataFile("PAPESIZE.DBF")},
               {"VIPFD.DBF", dataFile("JFFDB.DBF")},
               {"IDKU.DBF", dataFile("SYSTEM.DBF")},
               {"XFXMDICT.DBF", dataFile("SPDICT.DBF")}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.sentAs);
    // Each file is preceded by a FileHeader that begins with the zero-terminated name it is sent
    // as.
    ASSERT_LE(at + sizeof(FileHeader), sent.size());
    EXPECT_STREQ(sent.data() + at, f.sentAs);
    at += sizeof(FileHeader);
    std::string expected = f.local.empty() ? "" : fileBytes(f.local);
    size_t size = f.local.empty() ? nameSize : expected.size();
    ASSERT_LE(at + size, sent.size());
    if (!f.local.empty()) {
      EXPECT_EQ(sent.substr(at, size), expected);
    }
    at += size;
  }
  // Nothing may follow the fifth file.
  EXPECT_EQ(at, sent.size());
  char date[8];
  getBusinessDate(date);
  EXPECT_EQ(std::string(date, 8), "20261204");
  // The export was a temporary file: it is gone once sent.
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/LOG"))
    EXPECT_EQ(entry.path().extension(), ".LOG") << entry.path();
}

TEST_F(PackageTest, RefusalsAndAMissingTable) {
  std::string sent;
  // A different client name is refused with -6 before anything is sent.
  EXPECT_EQ(package("Other Hotel", &sent), -6);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(package("Grand", &sent), 0);    // the server's own name is accepted
  // "Gran" is accepted even though it differs from "Grand".
  EXPECT_EQ(package("Gran", &sent), 0);     // fewer than 8 bytes are never refused

  std::filesystem::remove(dataFile("PAPESIZE.DBF"));
  // With PAPESIZE gone, the first reply still has status 5 and NAME.DBF still follows it.
  EXPECT_EQ(package("", &sent), 5);
  RequestRecord first;
  memcpy(&first, sent.data(), sizeof first);
  EXPECT_EQ(first.status, 5);
  EXPECT_STREQ(sent.data() + sizeof first, "NAME.DBF");

  std::filesystem::remove(dataFile("HZKU.DBF"));
  // Without HZKU the package fails with -18 and nothing is sent.
  EXPECT_EQ(package("", &sent), -18);
  EXPECT_TRUE(sent.empty());
}

class GuestExportTest : public HotelFixture {
 protected:
  int run(const char* query, RequestRecord* out) {
    RequestRecord rec = blankRecord(415);
    strcpy(rec.text, query);
    int result = writeGuestExport(&rec);
    *out = rec;
    return result;
  }
};

TEST_F(GuestExportTest, OneLinePerRowWithBarsZeroByteAndLineEnd) {
  exec("CREATE TABLE GUEST (CODE C(3), NAME C(5))");
  exec("INSERT INTO GUEST VALUES ('AB','HELLO')");
  exec("INSERT INTO GUEST VALUES ('XYZ','张三')");
  RequestRecord rec;
  ASSERT_EQ(run("SELECT CODE,NAME FROM GUEST", &rec), 1);
  // Each line is 3 + 1 + 5 + 1 bytes of padded columns and bars, plus a zero byte and CRLF: 13 in
  // all.
  EXPECT_EQ(rec.dataLength, 13);
  EXPECT_EQ(+rec.rowCount, 2);
  // The path in the reply uses backslashes, while the file itself is read at dir/LOG/_GA.TXT.
  EXPECT_EQ(std::string(rec.text), dir + "\\LOG\\_GA.TXT");
  std::string expected = std::string("AB |HELLO|") + '\0' + "\r\n" + "XYZ|张三 |" + '\0' + "\r\n";
  EXPECT_EQ(fileBytes(dir + "/LOG/_GA.TXT"), expected);
}

TEST_F(GuestExportTest, NoRowsSendsNothingAndKeepsTheEarlierFile) {
  exec("CREATE TABLE GUEST (CODE C(3), NAME C(5))");
  exec("INSERT INTO GUEST VALUES ('AB','HELLO')");
  RequestRecord rec;
  ASSERT_EQ(run("SELECT * FROM GUEST", &rec), 1);
  std::string earlier = fileBytes(dir + "/LOG/_GA.TXT");
  // A query with no rows returns 0 and leaves the earlier file as it was. A missing table returns
  // -1.
  EXPECT_EQ(run("SELECT * FROM GUEST WHERE CODE='QQ'", &rec), 0);
  EXPECT_EQ(fileBytes(dir + "/LOG/_GA.TXT"), earlier);
  EXPECT_EQ(run("SELECT * FROM NOSUCH", &rec), -1);
}

}  // namespace
