// File faults injected through the platform layer while the service (run in this process)
// serves uploads, exports, statements, log lines, the audit and queries, and tables held
// exclusively by another handle. Each case expects a failure status or a clean close, never a
// success, and afterwards: the service still answers, no connection, descriptor or thread is
// left behind, and every table in the data folder is whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/fault.h"
#include "platform/file.h"
#include "service/transport.h"
#include "tests/reliability/inproc_service.h"
#include "tests/service/server_harness.h"

namespace fs = std::filesystem;

namespace {

class FaultTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(service.start());
    RequestRecord reply;
    service.exchange(makeRequest(kCmdDatabase, 101, "SELECT COUNT(*) FROM KFKU"), &reply);
    descriptors = openDescriptorCount();
    threads = threadCount();
  }

  // The checks after every fault: answered, nothing leaked, every table whole.
  void expectUnharmed() {
    platform::clearFileFaults();
    RequestRecord reply;
    EXPECT_TRUE(service.exchange(makeRequest(kCmdGetClock, 0), &reply));
    EXPECT_TRUE(eventually(3000, [] { return openConnectionCount() == 0; }));
    EXPECT_TRUE(eventually(3000, [&] { return openDescriptorCount() <= descriptors; }))
        << openDescriptorCount() << " descriptors, " << descriptors << " before";
    EXPECT_TRUE(eventually(3000, [&] { return threadCount() <= threads; }))
        << threadCount() << " threads, " << threads << " before";
    for (const auto& entry : fs::directory_iterator(service.dataDir())) {
      if (entry.path().extension() != ".DBF") continue;
      std::string why;
      EXPECT_TRUE(tableIsWhole(entry.path().string(), &why)) << entry.path() << ": " << why;
    }
    for (const auto& entry : fs::directory_iterator(service.dataDir() + "/LOG"))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path() << " left behind";
  }

  // An upload of `size` bytes: the final reply (byteCount: bytes the service did not store).
  RequestRecord upload(const std::string& name, size_t size) {
    RequestRecord request = makeRequest(kCmdUpload, 0, name);
    request.byteCount = static_cast<int32_t>(size);
    Client client(service.port());
    RequestRecord reply;
    memset(&reply, 0, sizeof reply);
    client.sendBytes(&request, sizeof request);
    if (client.receive(&reply, sizeof reply, 3000) != sizeof reply || reply.status != 0)
      return reply;
    std::string bytes(size, 'u');
    client.sendBytes(bytes.data(), bytes.size());
    client.receive(&reply, sizeof reply, 5000);
    return reply;
  }

  // A download of a file of `size` bytes: true when the reply and every byte came.
  bool downloadsWhole(const std::string& name, size_t size) {
    writeWholeFile(service.dataDir() + "/" + name, std::string(size, 'd'));
    RequestRecord request = makeRequest(kCmdDownload, 0, name);
    Client client(service.port());
    RequestRecord reply;
    client.sendBytes(&request, sizeof request);
    if (client.receive(&reply, sizeof reply, 3000) != sizeof reply || reply.status != 0 ||
        reply.byteCount != static_cast<int32_t>(size))
      return false;
    std::string body(size, '\0');
    bool whole = client.receive(body.data(), size, 3000) == size;
    client.sendBytes("OK", 2);
    return whole;
  }

  // A database request; the reply's status, or 99 when the service closed without one.
  int databaseStatus(int16_t subCommand, const std::string& text) {
    RequestRecord reply;
    if (!service.exchange(makeRequest(kCmdDatabase, subCommand, text), &reply)) return 99;
    return reply.status;
  }

  InProcessService service;
  int descriptors = 0;
  int threads = 0;
};

const char kInsert[] =
    "INSERT INTO DHHM (DHL, DHS) VALUES ('9999', '9999')";

TEST_F(FaultTest, FileFaultsAreNeverReportedAsSuccess) {
  struct Case {
    const char* what;
    const char* pathText;
    int kind;
    std::function<bool(FaultTest&)> failed;  // true when the service reported the failure
  };
  const Case cases[] = {
      {"upload, disk full", "UP.BIN", platform::kFaultWriteFails,
       [](FaultTest& t) { return t.upload("UP.BIN", 20000).byteCount > 0; }},
      {"upload, short write", "UP.BIN", platform::kFaultWriteShort,
       [](FaultTest& t) { return t.upload("UP.BIN", 20000).byteCount > 0; }},
      {"export, disk full", ".tmp", platform::kFaultWriteFails,
       [](FaultTest& t) { return t.databaseStatus(103, "SELECT * FROM KFKU") != 0; }},
      {"insert, disk full", "DHHM.DBF", platform::kFaultWriteFails,
       [](FaultTest& t) { return t.databaseStatus(106, kInsert) != 0; }},
      {"insert, short write", "DHHM.DBF", platform::kFaultWriteShort,
       [](FaultTest& t) { return t.databaseStatus(106, kInsert) != 0; }},
      // The audit's first reply says 1 when the report follows; 0 when it could not run.
      {"audit report, disk full", "_SJHC", platform::kFaultWriteFails,
       [](FaultTest& t) { return t.databaseStatus(500, "") != 1; }},
      {"audit report, short write", "_SJHC", platform::kFaultWriteShort,
       [](FaultTest& t) { return t.databaseStatus(500, "") != 1; }},
      {"download, read error", "DOWN.BIN", platform::kFaultReadFails,
       [](FaultTest& t) { return !t.downloadsWhole("DOWN.BIN", 50000); }},
      {"query, read error", "KFKU.DBF", platform::kFaultReadFails,
       [](FaultTest& t) { return t.databaseStatus(101, "SELECT * FROM KFKU") != 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::injectFileFault(c.pathText, c.kind, 1000);
    EXPECT_TRUE(c.failed(*this));
    expectUnharmed();
  }
}

// An export the disk cuts short must not go out as a finished table with status 0.
TEST_F(FaultTest, AnExportCutShortByTheDiskIsNotReportedAsDone) {
  platform::injectFileFault(".tmp", platform::kFaultWriteShort, 1000);
  EXPECT_NE(databaseStatus(103, "SELECT * FROM KFKU"), 0);
  expectUnharmed();
}

TEST_F(FaultTest, ALogLineThatCannotBeWrittenStillGetsAReply) {
  for (int kind : {platform::kFaultWriteFails, platform::kFaultWriteShort}) {
    platform::injectFileFault(".LOG", kind, 1000);
    RequestRecord reply;
    EXPECT_TRUE(service.exchange(makeRequest(kCmdHost, 400, "printer jammed"), &reply));
    // A statement that fails writes its diagnostics to the service log, which fails too.
    EXPECT_NE(databaseStatus(106, "UPDATE NOSUCHTABLE SET A = 1"), 0);
    expectUnharmed();
  }
}

TEST_F(FaultTest, ATableHeldExclusivelyElsewhereIsAFailureNotAHang) {
  std::string path = service.dataDir() + "/DHHM.DBF";
  platform::FileHandle held = platform::fileOpen(path.c_str(), platform::kAccessRead |
                                                 platform::kAccessWrite, 0,
                                                 platform::kOpenExisting);
  ASSERT_NE(held, platform::kInvalidFile);
  std::string before = readWholeFile(path);
  EXPECT_NE(databaseStatus(106, kInsert), 0);
  EXPECT_NE(databaseStatus(101, "SELECT * FROM DHHM"), 0);
  EXPECT_EQ(readWholeFile(path), before);
  platform::fileClose(held);
  EXPECT_EQ(databaseStatus(106, kInsert), 0);
  expectUnharmed();
}

}  // namespace
