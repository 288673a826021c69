// hotelcli's business subcommands against the service serving the demo hotel: call billing
// with the charge read out of the reply, the SQL batch with its guard, the summary preview
// file, the audit report, the base table package and the guest text file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/tools/hotelcli_support.h"

namespace {

uint32_t recordCount(const std::string& table) {
  uint32_t records = 0;
  if (table.size() >= 8) memcpy(&records, table.data() + 4, 4);
  return records;
}

// Terminal columns before a byte offset of a UTF-8 line: one per ASCII character, two per
// other character (each came from a GBK double-byte character).
size_t displayColumn(const std::string& line, size_t offset) {
  size_t columns = 0;
  for (size_t i = 0; i < offset && i < line.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x80) columns += 1;
    if (byte >= 0xC0) columns += 2;
  }
  return columns;
}

TEST_F(HotelCliTest, CallPrintsTheChargeThatWasLogged) {
  static const struct {
    std::string arguments;
    std::string charge;  // empty: compare with the call log instead
    std::string booking;
    std::string type;
  } cases[] = {
      // No rate for the prefix: 0.2 flat, the prefix is learnt as unknown.
      {"--ext 9999 --dialled 9123 --seconds 10", "0.2", "J", utf8(u8"不知")},
      {"--ext 8101 --dialled 01012345678 --seconds 95 --date 26/11/30 --time 14:05:33", "", "", ""},
      {"--ext 668101 --by-dhl --dialled 01087654321 --seconds 200", "", "", ""},
  };
  for (const auto& c : cases) {
    Json reply = json("call " + c.arguments, 0);
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(reply["status"].number, 0) << reply["text"].text;
    EXPECT_EQ(reply["rowCount"].number, 1);
    if (!c.charge.empty()) {
      EXPECT_EQ(reply["charge"].text, c.charge);
      EXPECT_EQ(reply["booking"].text, c.booking);
      EXPECT_EQ(reply["type"].text, c.type);
      continue;
    }
    std::string dialled = c.arguments.substr(c.arguments.find("--dialled ") + 10, 11);
    Json logged = json("query \"SELECT XFJE,TF FROM DHFKU WHERE DHHM='" + dialled + "'\"", 0);
    ASSERT_EQ(logged["values"].items.size(), 2u);
    EXPECT_EQ(std::stod(logged["values"].items[0].text), std::stod(reply["charge"].text));
    EXPECT_EQ(logged["values"].items[1].text, reply["booking"].text);
  }
  EXPECT_EQ(run("call --ext 8101 --dialled 1 --seconds 5 --date 2026-11-30").exitStatus, 2);
}

TEST_F(HotelCliTest, BatchRunsToItsEndOrStopsAtAGuard) {
  writeWholeFile(local("ok.sql"),
                 "SELECT KFH FROM KFKU WHERE KFH='8101'\n"
                 "UPDATE XFKU SET SL=SL WHERE .F.\n");
  Json done = json("batch ok.sql --mode 3", 0);
  EXPECT_EQ(done["status"].number, 0);
  EXPECT_EQ(done["byteCount"].number, 0);
  Json count = json("query 'SELECT COUNT(*) FROM XFKU'", 0);
  char expected[16];
  snprintf(expected, sizeof expected, "%07d", std::stoi(count["values"].items[0].text));
  EXPECT_EQ(done["text"].text, expected);

  writeWholeFile(local("guard.sql"),
                 "SELECT KFH FROM KFKU WHERE KFH='none'\n"
                 "DELETE FROM XFKU\n");
  Json stopped = json("batch guard.sql", 3);
  EXPECT_EQ(stopped["byteCount"].number, -100);
  EXPECT_EQ(stopped["text"].text, utf8(u8"记录冲突,数据保存失败!"));
  EXPECT_EQ(json("query 'SELECT COUNT(*) FROM XFKU'", 0)["text"].text, count["text"].text);
}

TEST_F(HotelCliTest, SummaryPreviewWritesTheDaysRow) {
  Json preview = json("summary 20261130 -o day.dbf", 0);
  EXPECT_EQ(preview["status"].number, 0);           // the whole file went
  EXPECT_EQ(preview["first"]["status"].number, 1);  // a preview
  std::string file = readWholeFile(local("day.dbf"));
  EXPECT_EQ(recordCount(file), 1u);
  ASSERT_EQ(preview["rows"].items.size(), 1u);
  const Json& row = preview["rows"].items[0];
  EXPECT_EQ(row["DATER"].text, "20261130");
  EXPECT_TRUE(row.has("KFS"));
  // A preview leaves HZKU as it was and no temporary file behind.
  EXPECT_EQ(
      json("query \"SELECT COUNT(*) FROM HZKU WHERE DTOS(DATER)='20261130'\"", 0)["text"].text,
      "1|");
  for (const auto& entry : fs::directory_iterator(server.dataDir() + "/LOG"))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  // A commit answers once; the same day cannot be committed twice in a row.
  EXPECT_EQ(json("summary 20261201 --commit 001", 0)["status"].number, 0);
  EXPECT_EQ(json("summary 20261201 --commit 001", 3)["status"].number, -1);
  EXPECT_EQ(json("bizdate", 0)["date"].text, "20261201");
}

TEST_F(HotelCliTest, AuditPrintsTheReportTable) {
  Json report = json("audit -o report.dbf", 0);
  EXPECT_EQ(report["status"].number, 0);
  ASSERT_GT(report["rows"].items.size(), 0u);
  EXPECT_EQ(report["findings"].number, static_cast<long long>(report["rows"].items.size()));
  for (const Json& row : report["rows"].items) {
    EXPECT_EQ(row.members.size(), 7u);
    EXPECT_FALSE(row["TITL"].text.empty());
  }
  EXPECT_EQ(recordCount(readWholeFile(local("report.dbf"))), report["rows"].items.size());
  EXPECT_FALSE(fs::exists(server.dataDir() + "/_SJHC.DBF"));  // consumed by the send

  // On the terminal: a header line, then one line per row, the columns aligned by display
  // width. A charge item with an unknown code gives findings whose title is Chinese.
  ASSERT_EQ(json("exec \"UPDATE XFKU SET XFXM='QQ1' WHERE XFXM='XK2'\"", 0)["status"].number, 0);
  CliRun table = run("audit");
  ASSERT_EQ(table.exitStatus, 0);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = table.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(table.out.substr(at, end - at));
  auto header = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("TITL ", 0) == 0; });
  ASSERT_NE(header, lines.end()) << table.out;
  size_t column = displayColumn(*header, header->find("DBF1"));
  int findings = 0;
  for (const std::string& line : lines) {
    size_t at = line.find(" XFKU ");
    if (line.find("QQ1") == std::string::npos || at == std::string::npos) continue;
    ++findings;
    EXPECT_EQ(displayColumn(line, at + 1), column) << line;
  }
  EXPECT_GT(findings, 0) << table.out;
}

TEST_F(HotelCliTest, BaseTablesArriveUnderTheirNames) {
  Json package = json("basetables -d tables", 0);
  EXPECT_EQ(package["status"].number, 0);
  EXPECT_EQ(package["first"]["status"].number, 5);
  EXPECT_EQ(package["hotel"].text, utf8(u8"演示大酒店"));
  EXPECT_EQ(package["files"].items.size(), 5u);
  for (const char* name : {"NAME.DBF", "PAPERSIZ.DBF", "VIPFD.DBF", "IDKU.DBF", "XFXMDICT.DBF"})
    EXPECT_TRUE(fs::exists(local("tables/") + name)) << name;
  EXPECT_EQ(readWholeFile(local("tables/IDKU.DBF")),
            readWholeFile(server.dataDir() + "/SYSTEM.DBF"));
  EXPECT_EQ(readWholeFile(local("tables/VIPFD.DBF")),
            readWholeFile(server.dataDir() + "/JFFDB.DBF"));
  EXPECT_EQ(recordCount(readWholeFile(local("tables/NAME.DBF"))),
            static_cast<uint32_t>(package["first"]["rowCount"].number));
  // The business date came from HZKU on the way.
  EXPECT_EQ(json("bizdate", 0)["date"].text, "20261130");
  // Another hotel's name is refused before anything is sent.
  EXPECT_EQ(json("basetables --hotel 'Another Hotel' -d other", 3)["status"].number, -6);
  EXPECT_FALSE(fs::exists(local("other/NAME.DBF")));
}

TEST_F(HotelCliTest, GuestsFileHoldsOneLinePerRow) {
  Json guests = json("guests \"SELECT KFH,XM FROM DJKU WHERE TF='T'\" -o ga.txt", 0);
  long long rows = guests["first"]["rowCount"].number;
  long long length = guests["first"]["dataLength"].number;
  EXPECT_GT(rows, 0);
  EXPECT_EQ(static_cast<long long>(readWholeFile(local("ga.txt")).size()), rows * length);
  ASSERT_EQ(static_cast<long long>(guests["lines"].items.size()), rows);
  for (const Json& line : guests["lines"].items)
    EXPECT_EQ(line.text.substr(4, 1), "|") << line.text;
  EXPECT_EQ(json("guests \"SELECT KFH FROM DJKU WHERE .F.\"", 0)["rowCount"].number, 0);
  // A failing query: the reply, and the service's attempt to send what text names (nothing).
  Json failed = json("guests 'SELECT NOPE FROM DJKU'", 3);
  EXPECT_EQ(failed["status"].number, -1);
}

}  // namespace
