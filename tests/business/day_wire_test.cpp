// One business day through the wire on a generated demo hotel: calls billed to a staying
// guest, a batch that checks a new guest in, the summary previewed and committed, and an
// audit that finds the hotel still consistent. Runs the built socketserver and mkhotel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "business/phone_billing.h"
#include "platform/clock.h"
#include "tests/service/server_harness.h"

namespace {

// Zeroes every field, then copies at most 511 bytes of text, so the text is followed by a zero
// byte from the memset whenever the field is longer than that.
RequestRecord databaseRequest(int16_t subCommand, const std::string& text = "") {
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = kCmdDatabase;
  record.subCommand = subCommand;
  memcpy(record.text, text.data(), text.size() < 511 ? text.size() : 511);
  return record;
}

// Size of a DBF file from its header: header length + records x record length.
size_t dbfSize(const std::string& header) {
  // Reads the header's little-endian fields, and needs only its first 12 bytes: bytes 8-9 give the
  // header length, 4-7 the record count and 10-11 the record length. For example, 296 + 2 × 117 =
  // 530.
  auto u = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(header[i])); };
  return (u(8) | u(9) << 8) + (u(4) | u(5) << 8 | u(6) << 16 | u(7) << 24) * (u(10) | u(11) << 8);
}

// Field `name` of record `n` of a DBF file held in memory, blanks around it cut.
std::string dbfField(const std::string& file, const char* name, size_t n) {
  auto u16 = [&](size_t i) {
    return static_cast<size_t>(static_cast<unsigned char>(file[i])) |
           static_cast<size_t>(static_cast<unsigned char>(file[i + 1])) << 8;
  };
  size_t headerLength = u16(8), recordLength = u16(10);
  // Field descriptors are 32 bytes each and start at offset 32. The scan ends at the 0x0D
  // terminator or at the end of the header.
  for (size_t d = 32; d + 32 <= headerLength && file[d] != 0x0D; d += 32) {
    // The comparison stops at the zero byte after `name`, so "XK2" matches a descriptor holding
    // "XK2" padded with zeros but not one holding "XK20".
    if (strncmp(file.data() + d, name, 11) != 0) continue;
    // The field's offset within a record comes from the three bytes at 12-14.
    size_t displacement = static_cast<unsigned char>(file[d + 12]) | u16(d + 13) << 8;
    size_t width = static_cast<unsigned char>(file[d + 16]);
    // Records are numbered from 1, and record 1 starts right after the header. With a header of
    // 296 and records of 117, record 2 starts at 413, plus the displacement.
    std::string value = file.substr(headerLength + (n - 1) * recordLength + displacement, width);
    value = value.substr(0, value.find('\0'));
    size_t start = value.find_first_not_of(' ');
    // A field that is all blanks gives "".
    return start == std::string::npos ? "" : value.substr(start, value.find_last_not_of(' ') - start + 1);
  }
  // A distinct value, so a column the file lacks is not mistaken for an empty field.
  return "<missing>";
}

class DayTest : public ::testing::Test {
 protected:
  // The harness is built from settings() before SetUp runs, so the data directory exists for
  // mkhotel.
  DayTest() : server(settings()) {}
  static ServerSettings settings() {
    ServerSettings s;
    s.systemDbf = false;
    s.workerWaitMs = 30000;
    return s;
  }
  void SetUp() override {
    // The hotel is generated before the server starts, so the server opens the generated tables.
    // The fixed seed and end date keep the rooms and charges the same on every run.
    std::string command = std::string(HOTEL_BUILD_DIR) + "/mkhotel " + server.dataDir() +
                          " --rooms 30 --days 20 --seed 11 --end 20261201 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(server.start());
    // Late on the open day: the guests who arrived today are in their rooms.
    platform::SystemTime t = {2026, 12, 2, 1, 22, 0, 0, 0};
    // Reuses the zeroed database request, swaps in the clock command and copies the time struct
    // raw into text. Only the exchange itself is checked, not the reply status.
    RequestRecord setClock = databaseRequest(0);
    setClock.command = kCmdSetClock;
    memcpy(setClock.text, &t, sizeof t);
    ask(setClock);
  }

  RequestRecord ask(const RequestRecord& request) {
    RequestRecord reply;
    memset(&reply, 0, sizeof reply);
    // A failed exchange is recorded as a non-fatal failure, and the zeroed reply is returned.
    EXPECT_TRUE(server.exchange(request, &reply));
    return reply;
  }
  std::string query(const std::string& sql) {
    RequestRecord reply = ask(databaseRequest(101, sql));
    EXPECT_EQ(reply.status, 0) << sql << "\n" << reply.text;
    // Replies carry columns followed by '|', as in "20261201|", so callers cut at '|' or take a
    // fixed prefix.
    return reply.text;
  }
  // atof stops at the '|'. A reply with no leading number, such as an empty sum, gives 0.
  double amount(const std::string& sql) { return atof(query(sql).c_str()); }

  // A request answered by a first reply, one file and a final reply.
  std::string withFile(const RequestRecord& request, RequestRecord* first, RequestRecord* last) {
    // Opens a separate connection for this request. A request that brings back a file cannot go
    // through the one-reply exchange.
    Client client(server.port());
    EXPECT_TRUE(client.sendBytes(&request, sizeof request));
    EXPECT_EQ(client.receive(first, sizeof *first, 20000), sizeof *first);
    // The 132-byte header before the file is read but not checked.
    char header[132];
    EXPECT_EQ(client.receive(header, sizeof header, 5000), sizeof header);
    std::string file(32, '\0');
    // Only the first 32 bytes of the DBF header are read at first, so dbfSize can tell how many
    // bytes remain.
    EXPECT_EQ(client.receive(file.data(), 32, 5000), 32u);
    file.resize(dbfSize(file));
    // The count from this read is not checked. A short read leaves zeros in the resized tail,
    // which the later size and field checks then see.
    client.receive(file.data() + 32, file.size() - 32, 5000);
    EXPECT_EQ(client.receive(last, sizeof *last, 20000), sizeof *last);
    return file;
  }

  // Each call is dated 26/12/01 22:00:00, on the business day 20261201 that roomCharges queries.
  // snprintf cuts the room to the size of dhs.
  RequestRecord call(const std::string& room, const char* dialled, int seconds) {
    RequestRecord request = databaseRequest(120);
    CallRecord c;
    memset(&c, 0, sizeof c);
    c.num = 1;
    strcpy(c.bandTime, "22:00:00");
    strcpy(c.callDate, "26/12/01");
    strcpy(c.callTime, "22:00:00");
    c.seconds = seconds;
    strcpy(c.dialled, dialled);
    snprintf(c.dhs, sizeof c.dhs, "%s", room.c_str());
    c.byDhl = '0';
    memcpy(request.text, &c, sizeof c);
    return ask(request);
  }

  ServerHarness server;
};

TEST_F(DayTest, CallsBatchSummaryAndAuditAgree) {
  // Only the first 4 characters are taken, the KFH width, which drops the '|' that follows in the
  // reply.
  std::string room = query("SELECT KFH FROM KFKU WHERE ZH='E02'").substr(0, 4);
  std::string vacant = query("SELECT KFH FROM KFKU WHERE ZH='E01'").substr(0, 4);
  // The day's XK2 sum is read before and after the calls, so their difference isolates the three
  // new calls from charges mkhotel generated.
  const std::string roomCharges =
      "SELECT SUM(XFJE) FROM XFKU WHERE XFXM='XK2'.AND.DTOS(DATER)='20261201'.AND.KFH='" + room +
      "'";
  double before = amount(roomCharges);
  double logBefore = amount("SELECT SUM(XFJE) FROM DHFKU WHERE DHS='" + room + "'");

  for (auto [dialled, seconds] : {std::pair{"01062345678", 95}, {"0212345678", 30},
                                  {"00441234567", 200}}) {
    RequestRecord reply = call(room, dialled, seconds);
    EXPECT_EQ(reply.status, 0) << reply.text;
  }
  double posted = amount(roomCharges) - before;
  double logged = amount("SELECT SUM(XFJE) FROM DHFKU WHERE DHS='" + room + "'") - logBefore;
  EXPECT_GT(posted, 0);
  // The room charges posted must equal the amounts added to the call log for that room.
  EXPECT_NEAR(posted, logged, 0.001);

  // Two statements joined by CRLF. They give the vacant room the staying guest's ZH with one
  // person and account 2000001, then register guest 2000001001 in it.
  std::string batch = "UPDATE KFKU SET ZH='E02',SZ=1,KBH='2000001' WHERE KFH='" + vacant +
                      "'\r\nINSERT INTO DJKU VALUES ('T','2000001001','" + vacant +
                      "','新客',{^2026-12-01},'10:00',{},'','',1)\r\n";
  {
    // Sub-command 417 announces the batch length in byteCount and waits for a first reply. Only
    // then are the batch bytes sent, and a second reply ends the exchange.
    RequestRecord request = databaseRequest(417, "3");
    request.byteCount = static_cast<int32_t>(batch.size());
    Client client(server.port());
    RequestRecord reply;
    ASSERT_TRUE(client.sendBytes(&request, sizeof request));
    ASSERT_EQ(client.receive(&reply, sizeof reply, 5000), sizeof reply);
    EXPECT_EQ(reply.status, 0);
    ASSERT_TRUE(client.sendBytes(batch.data(), batch.size()));
    ASSERT_EQ(client.receive(&reply, sizeof reply, 10000), sizeof reply);
    EXPECT_EQ(reply.status, 0) << reply.text;
    EXPECT_EQ(+reply.byteCount, 0);
    // atoi reads the leading number of each "count|" reply.
    EXPECT_EQ(atoi(reply.text), atoi(query("SELECT COUNT(*) FROM XFKU").c_str()) +
                                    atoi(query("SELECT COUNT(*) FROM XFKU WHERE .T.=.F.").c_str()));
  }

  RequestRecord first, last;
  // No code in auxText asks for a preview. It answers with status 1, the row file, then status 0.
  RequestRecord preview = databaseRequest(416, "20261201");
  strcpy(preview.auxName, "SUM.DBF");
  std::string row = withFile(preview, &first, &last);
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(last.status, 0);
  ASSERT_GT(row.size(), 296u);
  // The day's telephone item is the sum of its charges, the calls just billed included.
  std::string xk2 = query("SELECT SUM(XFJE) FROM XFKU WHERE XFXM='XK2'.AND.DTOS(DATER)='20261201'");
  // Compared with the query's first column, cut at '|'.
  EXPECT_EQ(dbfField(row, "XK2", 1), xk2.substr(0, xk2.find('|')));
  EXPECT_EQ(dbfField(row, "DATER", 1), "20261201");

  // The same date with code "001" commits. A second commit of the same day is refused with -1.
  RequestRecord commit = databaseRequest(416, "20261201");
  memcpy(commit.auxText, "001", 3);
  EXPECT_EQ(ask(commit).status, 0);
  EXPECT_EQ(ask(commit).status, -1);
  RequestRecord dateRequest = databaseRequest(0);
  dateRequest.command = kCmdBusinessDate;
  RequestRecord date = ask(dateRequest);
  EXPECT_EQ(std::string(date.text, 8), "20261201");
  EXPECT_EQ(query("SELECT DTOS(MAX(DATER)) FROM HZKU"), "20261201|");

  RequestRecord audit = databaseRequest(500);
  strcpy(audit.auxName, "SJHC.DBF");
  std::string report = withFile(audit, &first, &last);
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(last.status, 0);
  // The report holds exactly 11 records of 117 bytes behind a 520-byte header, one row per check
  // slot on a consistent hotel.
  ASSERT_EQ(report.size(), 520u + 11 * 117u);
  for (size_t i = 1; i <= 11; ++i) {
    std::string title = dbfField(report, "TITL", i);
    EXPECT_EQ(title.substr(title.size() - 4), "OK！") << i << ": " << title;
  }
}

}  // namespace
