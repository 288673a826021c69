// Command 141 over the wire: delete, rename, error-log line, listing, running the companion
// program to its end, and the SYSTEM.DBF numbers. Each test runs the built socketserver.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "tests/service/server_harness.h"

namespace {

// Builds a command 141 request whose subCommand picks the action; the second name goes into the
// long auxiliary name field, and strncpy copies at most kAuxNameSpan - 1 bytes of it, so a longer
// name is cut short.
RequestRecord hostRequest(int16_t subCommand, const std::string& text = "",
                          const std::string& auxName = "") {
  RequestRecord record = makeRequest(kCmdHost, subCommand, text);
  strncpy(longAuxName(&record), auxName.c_str(), kAuxNameSpan - 1);
  return record;
}

// A Visual FoxPro table of character fields and one record, written byte by byte.
std::string characterTable(const std::vector<std::pair<std::string, std::string>>& fields) {
  // Starts at 1 for the deletion-flag byte that opens each record; for the five fields of
  // systemTable it comes to 1 + 30 + 10 + 10 + 10 + 12 = 73.
  int recordLength = 1;
  for (const auto& f : fields) recordLength += static_cast<int>(f.second.size());
  // A 32-byte table header, one 32-byte descriptor per field, then 264 bytes for the 0x0D
  // terminator and the Visual FoxPro backlink area after it; five fields give 32 + 160 + 264 =
  // 456.
  int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 264;
  std::string bytes(headerLength, '\0');
  // 0x30 marks a Visual FoxPro table, and byte 4 is the low byte of the little-endian record
  // count, set to one record.
  bytes[0] = 0x30;
  bytes[4] = 1;
  // The header length and record length are stored as little-endian 16-bit values at bytes 8-9 and
  // 10-11.
  bytes[8] = static_cast<char>(headerLength & 0xFF);
  bytes[9] = static_cast<char>(headerLength >> 8);
  bytes[10] = static_cast<char>(recordLength & 0xFF);
  bytes[11] = static_cast<char>(recordLength >> 8);
  // The record starts with a space, the "not deleted" flag, so the first field sits at
  // displacement 1.
  int displacement = 1;
  std::string record = " ";
  for (size_t i = 0; i < fields.size(); ++i) {
    char* d = &bytes[32 + 32 * i];
    memcpy(d, fields[i].first.c_str(), fields[i].first.size());
    d[11] = 'C';
    // Only one byte of the displacement and of the field length is written, which is enough while
    // the record stays under 256 bytes, as the 73-byte system record does.
    d[12] = static_cast<char>(displacement);
    d[16] = static_cast<char>(fields[i].second.size());
    displacement += static_cast<int>(fields[i].second.size());
    record += fields[i].second;
  }
  bytes[32 + 32 * fields.size()] = 0x0D;
  // The single record follows the header directly, and 0x1A ends the file.
  return bytes + record + "\x1A";
}

// Record layout: flag at 0, HOTEL 1-30, ID 31-40, IC 41-50, IF 51-60, IE 61-72; the tests read the
// sequence number at offset 31 and the stamp at offset 61.
std::string systemTable(const std::string& id, const std::string& ie) {
  auto pad = [](std::string s, size_t n) { return s.append(n - s.size(), ' '); };
  return characterTable({{"HOTEL", pad("TEST", 30)},
                         {"ID", pad(id, 10)},
                         {"IC", pad("", 10)},
                         {"IF", pad("", 10)},
                         {"IE", pad(ie, 12)}});
}

// The text of field `offset`/`width` of record 1 of a table written by characterTable.
std::string systemField(const std::string& bytes, size_t offset, size_t width) {
  // The header length is taken from bytes 8-9, and the offset counts from the record's deletion
  // flag, not from its first field.
  size_t headerLength = static_cast<unsigned char>(bytes[8]) | (bytes[9] << 8);
  return bytes.substr(headerLength + offset, width);
}

class HostCommandTest : public ::testing::Test {
 protected:
  // SYSTEM.DBF must be in place before the server starts.
  void startWith(const std::string& id, const std::string& ie) {
    writeWholeFile(server.dataDir() + "/SYSTEM.DBF", systemTable(id, ie));
    ASSERT_TRUE(server.start());
  }
  // The reply is zeroed first, so a failed exchange yields an all-zero record along with the
  // recorded failure.
  RequestRecord ask(const RequestRecord& request) {
    RequestRecord reply;
    memset(&reply, 0, sizeof reply);
    EXPECT_TRUE(server.exchange(request, &reply));
    return reply;
  }
  // Sends kCmdSetClock with a SystemTime copied into the text; the year 2004 and month 3 match the
  // 20040301 and 040301 prefixes of the stamps in StampNumbers.
  void setClock(int hour, int minute, int second) {
    platform::SystemTime t = {2004, 3, 1, 1, static_cast<uint16_t>(hour),
                              static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0};
    RequestRecord request = hostRequest(0);
    request.command = kCmdSetClock;
    memcpy(request.text, &t, sizeof t);
    ask(request);
  }
  std::string systemBytes() { return readWholeFile(server.dataDir() + "/SYSTEM.DBF"); }

  ServerHarness server;
};

// Sub-command 1 adds one to the stored ID and pads it to seven digits; byteCount is the limit.
// Passing it wraps to 1 (99 with limit 99), and a limit of 0 or an empty ID also gives 1. Status
// 77 shows that the reply overwrites it with 0. Each case needs a fresh server, because the table
// is written before start.
TEST_F(HostCommandTest, SequenceNumbers) {
  struct {
    const char* stored;
    int32_t limit;
    const char* expected;
  } cases[] = {{"41", 1000, "0000042"}, {"0000099", 99, "0000001"}, {"5", 0, "0000001"},
               {"", 1000, "0000001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ServerHarness fresh;
    writeWholeFile(fresh.dataDir() + "/SYSTEM.DBF", systemTable(c.stored, "200403011405"));
    ASSERT_TRUE(fresh.start());
    RequestRecord request = hostRequest(1);
    request.byteCount = c.limit;
    request.status = 77;
    RequestRecord reply;
    ASSERT_TRUE(fresh.exchange(request, &reply));
    EXPECT_EQ(reply.status, 0);
    EXPECT_STREQ(reply.text, c.expected);
    // Checks that the number is stored in the file, not only returned.
    EXPECT_EQ(systemField(readWholeFile(fresh.dataDir() + "/SYSTEM.DBF"), 31, 7), c.expected);
  }
}

TEST_F(HostCommandTest, StampNumbers) {
  startWith("1", "200403011405");
  struct {
    int hour, minute, second;
    const char* stored;
    const char* expected;
  } cases[] = {
      {14, 59, 0, "200403011405", "200403011406"},  // same hour: the counter goes on
      {15, 0, 0, "200403011406", "200403011501"},   // a new hour starts at 01
      {14, 25, 40, "040301142507", "040301142508"}, // two-digit form: per minute
      {14, 26, 0, "040301142508", "040301142601"},
      {13, 0, 0, "200403011407", "200403011408"},   // clock set back: the stored stamp rules
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The table is replaced while the server runs, so each stamp request must read it again.
    writeWholeFile(server.dataDir() + "/SYSTEM.DBF", systemTable("1", c.stored));
    setClock(c.hour, c.minute, c.second);
    RequestRecord reply = ask(hostRequest(4));
    EXPECT_EQ(reply.status, 0);
    EXPECT_STREQ(reply.text, c.expected);
    EXPECT_EQ(systemField(systemBytes(), 61, 12), c.expected);
  }
}

// A counter at 99 cannot go on within two digits: the reply keeps the client's status 33 and text,
// and the stored stamp stays.
TEST_F(HostCommandTest, StampCounterPast99AndAHeldTableChangeNothing) {
  startWith("1", "200403011499");
  setClock(14, 30, 0);
  RequestRecord request = hostRequest(4, "client");
  request.status = 33;
  RequestRecord reply = ask(request);
  EXPECT_EQ(reply.status, 33);
  EXPECT_STREQ(reply.text, "client");
  EXPECT_EQ(systemField(systemBytes(), 61, 12), "200403011499");

  // An exclusive flock held by the test keeps the server from taking its own lock on the table, so
  // sub-command 1 must fail with status 33 and leave the ID alone.
  int fd = open((server.dataDir() + "/SYSTEM.DBF").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  request = hostRequest(1);
  request.byteCount = 1000;
  request.status = 33;
  EXPECT_EQ(ask(request).status, 33);
  close(fd);
  // The ID "1" padded to ten bytes reads as "1" and six spaces in its first seven.
  EXPECT_EQ(systemField(systemBytes(), 31, 7), "1      ");
}

// 203 deletes the auxiliary name in the LOG folder, answering 1 with the backslash path and 0 once
// the file is gone. 204 renames auxiliary to text: it refuses an existing target or a name with
// "..", giving -1. 400 appends the text after a space, ending in CRLF.
TEST_F(HostCommandTest, DeleteRenameAndErrorLog) {
  startWith("1", "200403011405");
  writeWholeFile(server.dataDir() + "/LOG/OLD.LOG", "x");
  RequestRecord reply = ask(hostRequest(203, "", "OLD.LOG"));
  EXPECT_EQ(reply.status, 1);
  EXPECT_NE(std::string(reply.text).find("LOG\\OLD.LOG"), std::string::npos) << reply.text;
  EXPECT_EQ(ask(hostRequest(203, "", "OLD.LOG")).status, 0);

  writeWholeFile(server.dataDir() + "/A.TXT", "a");
  writeWholeFile(server.dataDir() + "/B.TXT", "b");
  EXPECT_EQ(ask(hostRequest(204, "B.TXT", "A.TXT")).status, -1);
  EXPECT_EQ(readWholeFile(server.dataDir() + "/B.TXT"), "b");
  EXPECT_EQ(ask(hostRequest(204, "C.TXT", "A.TXT")).status, 0);
  EXPECT_EQ(readWholeFile(server.dataDir() + "/C.TXT"), "a");
  EXPECT_EQ(ask(hostRequest(204, "../escaped.txt", "C.TXT")).status, -1);

  EXPECT_EQ(ask(hostRequest(400, "front desk: printer jammed")).status, 0);
  std::string log = readWholeFile(server.dataDir() + "/LOG/V6运行错误日志.LOG");
  EXPECT_NE(log.find(" front desk: printer jammed\r\n"), std::string::npos);
}

// 402 joins matching names with no separator, with rowCount as the count and dataLength as the
// bytes; no match gives -2 and echoes the pattern.
TEST_F(HostCommandTest, Listing) {
  startWith("1", "200403011405");
  for (const char* name : {"TA.DBF", "TB.DBF", "TC.DBF", "OTHER.TXT"})
    writeWholeFile(server.dataDir() + "/" + name, "");
  RequestRecord reply = ask(hostRequest(402, "T*.DBF"));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(+reply.rowCount, 3);
  EXPECT_STREQ(reply.text, "TA.DBFTB.DBFTC.DBF");
  EXPECT_EQ(reply.dataLength, 18);

  reply = ask(hostRequest(402, "NONE*.XYZ"));
  EXPECT_EQ(reply.status, -2);
  EXPECT_STREQ(reply.text, "NONE*.XYZ");

  // Each name such as LONGNAME00.DAT is 14 bytes: 36 take 504 bytes, and a 37th would need 518.
  for (int i = 0; i < 60; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/LONGNAME%02d.DAT", i);
    writeWholeFile(server.dataDir() + name, "");
  }
  reply = ask(hostRequest(402, "LONGNAME*.DAT"));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(+reply.rowCount, 36);  // 36 names of 14 bytes fit in 511
  EXPECT_EQ(reply.dataLength, 36 * 14);
  EXPECT_EQ(strnlen(reply.text, sizeof reply.text), 36u * 14);
}

// 425 runs Vort.EXE with its working folder set to the data folder, since vort.log appears there.
// An elapsed time of at least 900 ms against the script's one-second sleep shows that the reply
// waits for the program to exit, and the log shows the quotes removed.
TEST_F(HostCommandTest, CompanionRunsToItsEnd) {
  startWith("1", "200403011405");
  writeWholeFile(server.dataDir() + "/Vort.EXE",
                 "#!/bin/sh\necho \"$@\" >> vort.log\nsleep 1\n");
  chmod((server.dataDir() + "/Vort.EXE").c_str(), 0755);
  int64_t started = platform::monotonicMs();
  RequestRecord reply = ask(hostRequest(425, "5 \"two words\""));
  EXPECT_EQ(reply.status, 0);
  EXPECT_GE(platform::monotonicMs() - started, 900);
  EXPECT_EQ(readWholeFile(server.dataDir() + "/vort.log"), "5 two words\n");
}

}  // namespace
