// hotelcli against the service serving the demo hotel: queries and statements (texts shown
// as UTF-8 and sent as GBK), the export file, the upload/download round trip with file times
// and --if-changed, listings, counters, exit statuses and every subcommand's --help.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/net.h"
#include "tests/tools/hotelcli_support.h"

namespace {

// Modification time in whole seconds, or -1 when stat fails.
long long modificationSeconds(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
}

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  // Byte i is (i*131 + seed) % 251. Trace for seed 7: bytes 7, 138, 18, …; different seeds give
  // different contents.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
  return bytes;
}

TEST_F(HotelCliTest, QueriesAndStatementsPrintTheReply) {
  static const struct {
    std::string arguments;
    int exitStatus;
    int status;
    int rowCount;
    std::string text;  // a prefix of the reply's text
  } cases[] = {
      {"query 'SELECT KFH FROM KFKU ORDE BY KFH'", 0, 0, 20, "8101|"},
      {"query 'SELECT HOTEL FROM SYSTEM'", 0, 0, 1, utf8(u8"演示大酒店 ")},
      {utf8(u8"query \"SELECT COUNT(*) FROM SYSTEM WHERE HOTEL='演示大酒店'\""), 0, 0, 1, "1|"},
      {"exec 'UPDATE KFKU SET KFH=KFH'", 0, 0, 20, ""},
      {"query 'SELECT NOPE FROM KFKU'", 3, -1, 0, utf8(u8"错误:")},
      {"exec 'DELETE FROM NOSUCH'", 3, -1, 0, utf8(u8"错误:")},
  };
  for (const auto& c : cases) {
    Json reply = json(c.arguments, c.exitStatus);
    EXPECT_EQ(reply["status"].number, c.status) << c.arguments;
    EXPECT_EQ(reply["rowCount"].number, +c.rowCount) << c.arguments;
    // rfind with position 0 is a starts-with test, and an empty prefix always matches.
    EXPECT_EQ(reply["text"].text.rfind(c.text, 0), 0u) << c.arguments << ": " << reply["text"].text;
  }
  // On the terminal the same fields as lines.
  CliRun lines = run("query 'SELECT KFH FROM KFKU WHERE KFH=\"8120\"'");
  EXPECT_EQ(lines.exitStatus, 0);
  // In terminal mode each field is printed on its own line, padded to a fixed column.
  EXPECT_NE(lines.out.find("status       0\ntext         8120|\nrowCount     1\n"),
            std::string::npos)
      << lines.out;
}

TEST_F(HotelCliTest, ExportWritesTheTableFile) {
  Json reply = json("export 'SELECT KFH,FJLX FROM KFKU' -o rooms.dbf", 0);
  std::string file = readWholeFile(local("rooms.dbf"));
  // byteCount in the reply must equal the size of the file written locally.
  ASSERT_EQ(static_cast<long long>(file.size()), reply["byteCount"].number);
  uint32_t records;
  // The DBF record count sits at bytes 4–7; memcpy reads it in host byte order.
  memcpy(&records, file.data() + 4, 4);
  EXPECT_EQ(records, 20u);
  EXPECT_EQ(reply["rowCount"].number, 20);
  // A failing query leaves no file behind.
  Json failed = json("export 'SELECT * FROM NOSUCH' -o none.dbf", 3);
  EXPECT_LT(failed["status"].number, 0);
  EXPECT_FALSE(fs::exists(local("none.dbf")));
  EXPECT_FALSE(fs::exists(local("none.dbf.part")));
}

TEST_F(HotelCliTest, UploadAndDownloadKeepBytesAndTimes) {
  // More than 3 MiB, and not a multiple of 1024 bytes.
  const std::string first = pattern(3 * 1024 * 1024 + 17, 7);
  writeWholeFile(local("a.bin"), first);
  // The source gets a fixed past time, so the equal times checked below can only come from the
  // upload and download carrying it across.
  ASSERT_EQ(std::system(("touch -d '2021-03-04 05:06:07' '" + local("a.bin") + "'").c_str()), 0);
  Json up = json("upload a.bin SAVED.BIN", 0);
  EXPECT_EQ(up["status"].number, 0);
  EXPECT_EQ(up["byteCount"].number, 0);  // nothing missing
  EXPECT_EQ(up["sent"].number, static_cast<long long>(first.size()));
  EXPECT_EQ(readWholeFile(server.dataDir() + "/SAVED.BIN"), first);
  EXPECT_EQ(modificationSeconds(server.dataDir() + "/SAVED.BIN"),
            modificationSeconds(local("a.bin")));

  // No local b.bin exists yet, so --if-changed must still fetch the file.
  Json down = json("download SAVED.BIN -o b.bin --if-changed", 0);  // no local copy yet
  EXPECT_EQ(down["result"].text, "received");
  EXPECT_EQ(readWholeFile(local("b.bin")), first);
  EXPECT_EQ(modificationSeconds(local("b.bin")), modificationSeconds(local("a.bin")));

  // Same last-write time: nothing is sent and the local copy stays as it is.
  Json again = json("download SAVED.BIN -o b.bin --if-changed", 0);
  EXPECT_EQ(again["result"].text, "unchanged");
  EXPECT_EQ(again["subCommand"].number, 202);

  // The service's copy changes: --if-changed fetches it.
  const std::string second = pattern(1000, 3);
  writeWholeFile(local("c.bin"), second);
  // Replaces the service's copy. Its time now comes from the newly written c.bin, which differs
  // from b.bin's time.
  json("upload c.bin SAVED.BIN", 0);
  Json changed = json("download SAVED.BIN -o b.bin --if-changed", 0);
  EXPECT_EQ(changed["result"].text, "received");
  EXPECT_EQ(readWholeFile(local("b.bin")), second);

  EXPECT_EQ(json("upload a.bin 'NODIR\\X.BIN'", 3)["status"].number, -2);
  Json missing = json("download NOSUCH.BIN", 3);
  EXPECT_EQ(missing["status"].number, -2);
  EXPECT_FALSE(fs::exists(local("NOSUCH.BIN")));
  // A local file that does not exist gives exit status 4.
  EXPECT_EQ(run("upload no-such-local-file X.BIN").exitStatus, 4);
}

TEST_F(HotelCliTest, HostCommandsListRenameLogRunAndCount) {
  Json rooms = json("ls 'K*.DBF'", 0);
  ASSERT_EQ(rooms["names"].items.size(), 1u);
  EXPECT_EQ(rooms["names"].items[0].text, "KFKU.DBF");
  Json tables = json("ls '*.DBF'", 0);
  EXPECT_EQ(tables["rowCount"].number, 21);
  EXPECT_EQ(tables["names"].items.size(), 21u);
  // Names that could be cut more than one way stay run together.
  Json all = json("ls '*'", 0);
  EXPECT_FALSE(all.has("names"));
  EXPECT_GT(all["text"].text.size(), 0u);
  EXPECT_EQ(json("ls 'NOSUCH*'", 3)["status"].number, -2);

  EXPECT_EQ(json("mv PAPESIZE.DBF PAPER2.DBF", 0)["status"].number, 0);
  // The second rename fails because PAPESIZE.DBF no longer exists. Likewise, rm reports 1 the
  // first time and 0 when the file is already gone.
  EXPECT_EQ(json("mv PAPESIZE.DBF PAPER3.DBF", 3)["status"].number, -1);
  EXPECT_EQ(json("rm PAPER2.DBF", 0)["status"].number, 1);
  EXPECT_EQ(json("rm PAPER2.DBF", 3)["status"].number, 0);

  // Texts typed in UTF-8 reach the service as GBK (the literal below compiles to GBK).
  json("errlog " + utf8(u8"'前台 check'"), 0);
  EXPECT_NE(readWholeFile(server.dataDir() + "/LOG/V6运行错误日志.LOG").find(" 前台 check\r\n"),
            std::string::npos);
  // The companion must be installed before vort can start it with the given arguments.
  server.installCompanion();
  EXPECT_EQ(json("vort 7 x", 0)["status"].number, 0);
  EXPECT_EQ(server.companionStarts(), std::vector<std::string>{"7 x"});

  // The counter gives 7-character numbers, and two calls in a row differ by one.
  Json one = json("next id --max 1000", 0);
  Json two = json("next id --max 1000", 0);
  ASSERT_EQ(one["number"].text.size(), 7u);
  EXPECT_EQ(std::stoi(two["number"].text), std::stoi(one["number"].text) + 1);
  EXPECT_EQ(json("next ie", 0)["number"].text.size(), 12u);
  // An invalid --max or an unknown counter name is a usage error (2).
  EXPECT_EQ(run("next id --max -1").exitStatus, 2);
  EXPECT_EQ(run("next xx").exitStatus, 2);
}

// A service that announces 1000 bytes, sends 10 and closes: the local copy stays as it was.
TEST(HotelCliTransfer, DownloadCutShortKeepsTheLocalCopy) {
  uint16_t port = freePort();
  platform::Socket listener = platform::listenTcp(port, 5);
  ASSERT_NE(listener, platform::kInvalidSocket);
  std::thread service([&] {
    // Waits up to 10000 ms for the client. If it never connects, the thread ends and the download
    // fails on its own.
    if (platform::waitReadable(listener, 10000) != 1) return;
    platform::Socket socket = platform::acceptConnection(listener);
    RequestRecord record;
    int got = 0;
    // receiveSome may return part of the record, so reading loops until the whole request has
    // arrived or the peer stops.
    while (got < kRecordSize) {
      int done =
          platform::receiveSome(socket, reinterpret_cast<char*>(&record) + got, kRecordSize - got);
      if (done <= 0) break;
      got += done;
    }
    // The request record is reused as the reply. It announces 1000 bytes, sends only 10 and
    // closes.
    record.status = 0;
    record.byteCount = 1000;
    platform::sendSome(socket, &record, kRecordSize);
    platform::sendSome(socket, "0123456789", 10);
    platform::closeSocket(socket);
  });
  fs::path folder = fs::temp_directory_path() / ("hotelcli-cut-" + std::to_string(port));
  fs::create_directories(folder);
  writeWholeFile((folder / "copy.bin").string(), "the old copy");
  // A short transfer exits with 1, and the old local copy must survive with no .part left over.
  EXPECT_EQ(runCli(port, "download COPY.BIN -o copy.bin", folder.string()).exitStatus, 1);
  // The thread is joined before the listener it waits on is closed.
  service.join();
  platform::closeSocket(listener);
  EXPECT_EQ(readWholeFile((folder / "copy.bin").string()), "the old copy");
  EXPECT_FALSE(fs::exists(folder / "copy.bin.part"));
  fs::remove_all(folder);
}

TEST_F(HotelCliTest, ExitStatusesAndHelp) {
  // A free port has no service, so connecting fails and the exit status is 1. Malformed arguments
  // below give 2.
  EXPECT_EQ(runCli(freePort(), "query 'SELECT 1 FROM KFKU'").exitStatus, 1);
  EXPECT_EQ(run("query").exitStatus, 2);
  EXPECT_EQ(run("export 'SELECT KFH FROM KFKU'").exitStatus, 2);  // -o is required
  EXPECT_EQ(run("summary 2026113").exitStatus, 2);
  EXPECT_EQ(run("call --ext 12345 --dialled 1 --seconds 1").exitStatus, 2);  // DHS holds 4
  for (const char* name :
       {"clock",    "setclock", "bizdate", "raw",   "ls",         "rm",      "mv",   "errlog",
        "vort",     "next",     "query",   "exec",  "export",     "archive", "call", "upload",
        "download", "batch",    "summary", "audit", "basetables", "guests"}) {
    // Every subcommand's help exits with 0 and shows the common usage prefix followed by its own
    // name.
    CliRun help = run(std::string(name) + " --help");
    EXPECT_EQ(help.exitStatus, 0) << name;
    EXPECT_NE(help.out.find(std::string("usage: hotelcli [--host H] [--port P] [--json] ") + name),
              std::string::npos)
        << help.out;
  }
}

}  // namespace
