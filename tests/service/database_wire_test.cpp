// Database requests as a client sees them on the wire, against the built service serving the
// demo hotel: the first row and counts of a query, rows affected by statements, the export
// stream with its acknowledgement, failures and unknown sub-commands, a missing data source,
// and the archive of old registrations.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/service/server_harness.h"

namespace fs = std::filesystem;

namespace {

// Counts newline bytes, so a final line without '\n' is not counted. Callers only use the
// difference between two counts, and each log line ends in "\r\n", so every line counts once.
int countLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Temporary files left in the log folder.
int temporaryFiles(const std::string& logDir) {
  // A name counts when ".tmp" appears anywhere in it, not only at the end. The non-error_code
  // directory_iterator throws filesystem_error if the folder is missing.
  int count = 0;
  for (const auto& entry : fs::directory_iterator(logDir))
    count += entry.path().filename().string().find(".tmp") != std::string::npos;
  return count;
}

// Deleted records of a table file, counted from its deletion flags.
int deletedRecords(const std::string& bytes) {
  // Reads the record count from bytes 4..7, the header length from 8..9 and the record length from
  // 10..11. Each record's first byte is its deletion flag. For example, with header 328 and record
  // length 31, record 2's flag sits at 328 + 2*31 = 390. bytes.at throws out_of_range if the file
  // is shorter than the header claims.
  uint32_t records;
  uint16_t headerLength, recordLength;
  memcpy(&records, bytes.data() + 4, 4);
  memcpy(&headerLength, bytes.data() + 8, 2);
  memcpy(&recordLength, bytes.data() + 10, 2);
  int deleted = 0;
  for (uint32_t i = 0; i < records; ++i)
    deleted += bytes.at(headerLength + static_cast<size_t>(i) * recordLength) == '*';
  return deleted;
}

class DatabaseWireTest : public ::testing::Test {
 protected:
  // The demo tables must be copied before start(), because the server reads its data folder from
  // launch. A fatal failure here makes gtest skip the test body.
  void SetUp() override {
    ASSERT_TRUE(installDemoHotel(server.dataDir()));
    ASSERT_TRUE(server.start()) << server.stderrText();
  }

  RequestRecord ask(int16_t subCommand, const std::string& text, int16_t command = 110) {
    RequestRecord reply;
    // The reply is zeroed so that a failed exchange leaves zero fields to compare, not
    // indeterminate bytes.
    memset(&reply, 0, sizeof reply);
    // EXPECT rather than ASSERT, so a lost reply is reported and the caller still goes on to check
    // the zeroed record.
    EXPECT_TRUE(server.exchange(makeRequest(command, subCommand, text), &reply)) << text;
    return reply;
  }

  std::string firstRow(const std::string& sql) {
    // Sub-command 101 returns only the first row, with each column followed by '|'; a COUNT(*)
    // answer therefore reads like "20|".
    RequestRecord reply = ask(101, sql);
    EXPECT_EQ(reply.status, 0) << sql << ": " << reply.text;
    return reply.text;
  }

  ServerHarness server;
};

TEST_F(DatabaseWireTest, QueriesAndStatementsAnswerInOneReply) {
  static const struct {
    int16_t command, subCommand;
    const char* sql;
    int16_t status;
    int32_t rowCount;
    int16_t columnCount;
    const char* text;  // the reply's text (a prefix of it for diagnostics)
  } cases[] = {
      {110, 101, "SELECT KFH FROM KFKU ORDE BY KFH", 0, 20, 1, "8101|"},
      {120, 101, "SELECT KFH,KFH FROM KFKU WHERE KFH='8120'", 0, 1, 2, "8120|8120|"},
      {110, 101, "SELECT KFH FROM KFKU WHERE .F.", 0, 0, 1, " |"},
      {110, 106, "UPDATE KFKU SET KFH=KFH WHERE KFH='8101'", 0, 1, -1, nullptr},
      {110, 107, "UPDATE KFKU SET KFH=KFH", 0, 20, -1, nullptr},
      {110, 101, "SELECT NOPE FROM KFKU", -1, -1, -1, "错误:"},
      {110, 102, "SELECT KFH FROM KFKU", -1, -1, -1, nullptr},
      {120, 104, "SELECT KFH FROM KFKU", -1, -1, -1, nullptr},
  };
  // In each case, a negative status means "any negative status", -1 in rowCount or columnCount
  // means "not checked", and a null text means the text is not checked.
  for (const auto& c : cases) {
    RequestRecord reply = ask(c.subCommand, c.sql, c.command);
    SCOPED_TRACE(std::to_string(c.subCommand) + " " + c.sql);
    if (c.status < 0) {
      EXPECT_LT(reply.status, 0);
    } else {
      EXPECT_EQ(reply.status, c.status) << reply.text;
    }
    if (c.rowCount >= 0) {
      // Unary plus passes a prvalue copy of the field instead of binding EXPECT_EQ's const
      // reference to the record member.
      EXPECT_EQ(+reply.rowCount, +c.rowCount);
    }
    if (c.columnCount >= 0) {
      EXPECT_EQ(reply.columnCount, c.columnCount);
    }
    if (c.text != nullptr) {
      // rfind with start position 0 only matches at offset 0, so this is a prefix test; for
      // example "8101|..." passes for "8101|".
      EXPECT_EQ(std::string(reply.text).rfind(c.text, 0), 0u) << reply.text;
    }
  }
}

TEST_F(DatabaseWireTest, ExportStreamsTheTableThenTakesTheAcknowledgement) {
  Client client(server.port());
  // Sub-command 103 answers with one whole record, then byteCount raw bytes of a table file, then
  // waits for the client's acknowledgement.
  RequestRecord request = makeRequest(110, 103, "SELECT KFH,FJLX FROM KFKU"), reply;
  ASSERT_TRUE(client.sendBytes(&request, sizeof request));
  ASSERT_EQ(client.receive(&reply, sizeof reply, 10000), sizeof reply);
  ASSERT_EQ(reply.status, 0) << reply.text;
  ASSERT_GT(+reply.byteCount, 0);
  // byteCount is the exact size of the stream that follows. Reading exactly that many bytes leaves
  // nothing else expected before the ack.
  std::string file(reply.byteCount, '\0');
  ASSERT_EQ(client.receive(file.data(), file.size(), 10000), file.size());
  uint32_t records;
  uint16_t headerLength, recordLength;
  // These are the same header offsets deletedRecords uses: record count at 4, header length at 8,
  // record length at 10.
  memcpy(&records, file.data() + 4, 4);
  memcpy(&headerLength, file.data() + 8, 2);
  memcpy(&recordLength, file.data() + 10, 2);
  EXPECT_EQ(static_cast<int32_t>(records), +reply.rowCount);
  EXPECT_EQ(records, 20u);
  EXPECT_EQ(reply.columnCount, 2);
  // The file must hold exactly the header plus one fixed-length record per row, with no trailing
  // bytes counted in byteCount.
  EXPECT_EQ(headerLength + records * recordLength, file.size());
  // After the three ack bytes the server sends nothing more. A zero-byte receive with closed()
  // true shows it closed the connection instead of timing out.
  ASSERT_TRUE(client.sendBytes("ack", 3));
  char extra;
  EXPECT_EQ(client.receive(&extra, 1, 3000), 0u);  // no further reply
  EXPECT_TRUE(client.closed());
  // The temporary export file in LOG may be removed after the close, so this check polls for up to
  // 3 s.
  EXPECT_TRUE(eventually(3000, [&] { return temporaryFiles(server.dataDir() + "/LOG") == 0; }));
}

TEST_F(DatabaseWireTest, FailedExportAnswersOnceWithTheDiagnosticAndNoFile) {
  Client client(server.port());
  RequestRecord request = makeRequest(110, 103, "SELECT * FROM NOSUCH"), reply;
  ASSERT_TRUE(client.sendBytes(&request, sizeof request));
  ASSERT_EQ(client.receive(&reply, sizeof reply, 10000), sizeof reply);
  EXPECT_LT(reply.status, 0);
  // The diagnostic names the table in lower case even though the request wrote NOSUCH.
  EXPECT_NE(std::string(reply.text).find("nosuch"), std::string::npos) << reply.text;
  char extra;
  EXPECT_EQ(client.receive(&extra, 1, 3000), 0u);
  EXPECT_TRUE(client.closed());
  // Checked at once, without polling, because a failed export is expected never to leave a
  // temporary file behind.
  EXPECT_EQ(temporaryFiles(server.dataDir() + "/LOG"), 0);
}

TEST_F(DatabaseWireTest, WithoutTheDataSourceEveryRequestFailsAndIsLogged) {
  // First prove the data source works, so the later failures come from the ini change alone.
  ASSERT_EQ(ask(101, "SELECT KFH FROM KFKU").status, 0);
  // Overwriting the ini removes the VFP section the server registers at start-up, leaving only an
  // unrelated entry.
  writeWholeFile(server.odbcIniPath(), "[OTHER]\nDriver=none\n");
  // The log is measured now so that only lines written by the four requests below are counted.
  int before = countLines(server.readLog());
  static const struct {
    int16_t command, subCommand;
    const char* text;
  } requests[] = {{110, 101, "SELECT KFH FROM KFKU"},
                  {120, 106, "UPDATE KFKU SET KFH=KFH"},
                  {110, 103, "SELECT KFH FROM KFKU"},
                  {110, 500, ""}};
  for (const auto& r : requests) {
    RequestRecord reply = ask(r.subCommand, r.text, r.command);
    EXPECT_EQ(reply.status, -1) << r.subCommand;
  }
  // Exactly one log line per failed request: 4 requests give 4 new lines.
  EXPECT_EQ(countLines(server.readLog()) - before, 4) << server.readLog();
}

TEST_F(DatabaseWireTest, ArchiveMovesOldRegistrationsAndMarksThemDeleted) {
  // The FoxPro predicate selects rows dated on or before 20261125 whose TF is not contained in
  // 'TG'. The same text is negated to count the rows that stay.
  const std::string old = "DTOS(DATER)<='20261125'.AND.!(TF $ 'TG')";
  std::string expected = firstRow("SELECT COUNT(*) FROM DJKU WHERE " + old);
  std::string remaining = firstRow("SELECT COUNT(*) FROM DJKU WHERE !(" + old + ")");
  // The demo hotel must contain at least one old row, or the move would prove nothing.
  ASSERT_NE(expected, "0|");
  int deletedBefore = deletedRecords(readWholeFile(server.dataDir() + "/DJKU.DBF"));
  // Sub-command 418 takes the target table file in text, the source table in auxName and the
  // cut-off date in auxDate.
  RequestRecord request = makeRequest(110, 418, "DJKU2003.DBF"), reply;
  strcpy(request.auxName, "DJKU");
  strcpy(request.auxDate, "20261125");
  ASSERT_TRUE(server.exchange(request, &reply));
  EXPECT_EQ(reply.status, 0) << reply.text;
  // A successful archive reports rowCount 1, not the number of rows moved.
  EXPECT_EQ(+reply.rowCount, 1);
  EXPECT_EQ(firstRow("SELECT COUNT(*) FROM DJKU2003"), expected);
  EXPECT_EQ(firstRow("SELECT COUNT(*) FROM DJKU2003 WHERE !(" + old + ")"), "0|");
  // The remaining count equals the non-matching rows, so moved rows no longer show in DJKU
  // queries.
  EXPECT_EQ(firstRow("SELECT COUNT(*) FROM DJKU"), remaining);
  int deletedAfter = deletedRecords(readWholeFile(server.dataDir() + "/DJKU.DBF"));
  // Rows are marked deleted in DJKU.DBF rather than removed: the number of new '*' flags equals
  // the moved count, compared in the "N|" form.
  EXPECT_EQ(std::to_string(deletedAfter - deletedBefore) + "|", expected);
  // A second run finds nothing left to move: no INSERT runs and status keeps its -1.
  ASSERT_TRUE(server.exchange(request, &reply));
  EXPECT_EQ(reply.status, -1);
  // An unchanged target count shows the second run copied no duplicates.
  EXPECT_EQ(firstRow("SELECT COUNT(*) FROM DJKU2003"), expected);
}

}  // namespace
