// File transfers over the wire: upload (201) and download (131) with their path modes, file
// times, the acknowledgement, partial uploads, vanished clients and names that try to leave
// the data folder. Each test runs the built socketserver on a free port.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "tests/service/server_harness.h"

namespace {

// The path mode travels in the subCommand slot, and byteCount announces the file size on upload.
RequestRecord transferRequest(int16_t command, int16_t mode, const std::string& name,
                              int32_t byteCount) {
  RequestRecord record = makeRequest(command, mode, name);
  record.byteCount = byteCount;
  return record;
}

// Joins the two 32-bit halves into one 64-bit FILETIME count of 100-ns ticks.
uint64_t wireTime(const WireFileTime& t) { return (static_cast<uint64_t>(t.high) << 32) | t.low; }

// 2020-01-02 03:04:05 UTC as a FILETIME.
const uint64_t kSomeTime = (1577934245ULL + 11644473600ULL) * 10000000ULL;

// Bytes repeat every 251, which does not divide 8192, so a chunk written out of place changes the
// content; for example, i = 0, 1, 2 gives 7, 138, 18.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }

  // Uploads bytes under name; sends only `sent` of them when given. Returns the final reply.
  RequestRecord upload(int16_t mode, const std::string& name, const std::string& bytes,
                       size_t sent = std::string::npos) {
    // A nonzero status in the first reply is a refusal, and no bytes follow. Otherwise the reply
    // is the go-ahead, and after the bytes a second reply reports in byteCount how many announced
    // bytes never came.
    RequestRecord request = transferRequest(kCmdUpload, mode, name, bytes.size());
    request.lastWriteTime = WireFileTime{static_cast<uint32_t>(kSomeTime),
                                         static_cast<uint32_t>(kSomeTime >> 32)};
    request.lastAccessTime = request.lastWriteTime;
    Client client(server.port());
    RequestRecord reply;
    memset(&reply, 0, sizeof reply);
    EXPECT_TRUE(client.sendBytes(&request, sizeof request));
    EXPECT_EQ(client.receive(&reply, sizeof reply, 3000), sizeof reply);
    if (reply.status != 0) return reply;
    size_t count = sent == std::string::npos ? bytes.size() : sent;
    EXPECT_TRUE(client.sendBytes(bytes.data(), count));
    EXPECT_EQ(client.receive(&reply, sizeof reply, 5000), sizeof reply);
    return reply;
  }

  // Downloads name; returns the first reply and the bytes that followed it.
  RequestRecord download(int16_t mode, const std::string& name, std::string* bytes,
                         uint64_t clientWriteTime = 0, bool* gotReply = nullptr) {
    // clientWriteTime is used only by mode 202. After the announced bytes arrive, the client sends
    // "OK" as the acknowledgement. gotReply is false when a whole record does not arrive within 3
    // s.
    RequestRecord request = transferRequest(kCmdDownload, mode, name, 0);
    request.clientWriteTime = WireFileTime{static_cast<uint32_t>(clientWriteTime),
                                           static_cast<uint32_t>(clientWriteTime >> 32)};
    Client client(server.port());
    RequestRecord reply;
    memset(&reply, 0, sizeof reply);
    EXPECT_TRUE(client.sendBytes(&request, sizeof request));
    size_t got = client.receive(&reply, sizeof reply, 3000);
    if (gotReply != nullptr) *gotReply = got == sizeof reply;
    if (got == sizeof reply && reply.status == 0 && reply.byteCount > 0 && bytes != nullptr) {
      bytes->assign(reply.byteCount, '\0');
      EXPECT_EQ(client.receive(bytes->data(), bytes->size(), 5000), bytes->size());
      client.sendBytes("OK", 2);
    }
    return reply;
  }

  ServerHarness server;
};

// 100000 bytes = 12 × 8192 + 1696. The download asks for the lowercase name and still finds
// ROUND.BIN, and it returns the write time given at upload.
TEST_F(TransferTest, UploadThenDownloadIsByteExactWithTimes) {
  std::string bytes = pattern(100000);  // several 8192-byte chunks and a short last one
  RequestRecord done = upload(0, "ROUND.BIN", bytes);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(+done.byteCount, 0);
  EXPECT_EQ(readWholeFile(server.dataDir() + "/ROUND.BIN"), bytes);

  std::string received;
  RequestRecord reply = download(0, "round.bin", &received);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(+reply.byteCount, 100000);
  EXPECT_EQ(received, bytes);
  EXPECT_EQ(wireTime(reply.lastWriteTime), kSomeTime);
}

// Mode 202 compares write times: equal times give status 0 with byteCount 0 and no bytes, while a
// client time one tick older brings all 10 bytes.
TEST_F(TransferTest, DownloadIfChangedAnswersOnceWhenTimesAreEqual) {
  upload(0, "SAME.TXT", "same bytes");
  std::string received;
  RequestRecord first = download(0, "SAME.TXT", &received);
  ASSERT_EQ(first.status, 0);
  RequestRecord unchanged = download(202, "SAME.TXT", &received, wireTime(first.lastWriteTime));
  EXPECT_EQ(unchanged.status, 0);
  EXPECT_EQ(+unchanged.byteCount, 0);
  RequestRecord changed = download(202, "SAME.TXT", &received, wireTime(first.lastWriteTime) - 1);
  EXPECT_EQ(+changed.byteCount, 10);
}

// Mode 210 writes into JPG3, and mode 211 writes into JPG plus the last digit of the local year
// (2024 gives JPG4). Mode 0 routes NOTES.LOG into LOG but leaves notes.log in the data folder.
TEST_F(TransferTest, PathModesChooseTheFolder) {
  ASSERT_EQ(mkdir((server.dataDir() + "/JPG3").c_str(), 0755), 0);
  writeWholeFile(server.dataDir() + "/JPG3/P1.JPG", "old");
  EXPECT_EQ(upload(210, "P1.JPG", "new").status, 0);
  EXPECT_EQ(readWholeFile(server.dataDir() + "/JPG3/P1.JPG"), "new");

  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  std::string yearFolder = server.dataDir() + "/JPG" + std::to_string((local.tm_year + 1900) % 10);
  EXPECT_EQ(upload(211, "P2.JPG", "fresh").status, 0);
  EXPECT_EQ(readWholeFile(yearFolder + "/P2.JPG"), "fresh");

  EXPECT_EQ(upload(0, "NOTES.LOG", "log").status, 0);
  EXPECT_TRUE(fileExists(server.dataDir() + "/LOG/NOTES.LOG"));
  EXPECT_EQ(upload(0, "notes.log", "data").status, 0);
  EXPECT_TRUE(fileExists(server.dataDir() + "/notes.log"));
}

// A full path inside the data folder is accepted; the .tmp file in LOG disappears within 2 s after
// it is sent, while KEEP.TMP in the data folder stays. An empty file gets no reply record at all.
TEST_F(TransferTest, TemporaryFilesGoAfterDownloadAndEmptyFilesGetNoReply) {
  // A full path, as the export hands its file to the download worker.
  std::string temporary = server.dataDir() + "/LOG/DBF1234.tmp";
  writeWholeFile(temporary, "export");
  std::string received;
  RequestRecord reply = download(0, temporary, &received);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(received, "export");
  EXPECT_TRUE(eventually(2000, [&] { return !fileExists(temporary); }));
  writeWholeFile(server.dataDir() + "/KEEP.TMP", "kept");
  download(0, "KEEP.TMP", &received);
  EXPECT_TRUE(fileExists(server.dataDir() + "/KEEP.TMP"));

  writeWholeFile(server.dataDir() + "/EMPTY.TXT", "");
  bool gotReply = true;
  download(0, "EMPTY.TXT", &received, 0, &gotReply);
  EXPECT_FALSE(gotReply);
}

// Of 20000 announced bytes only 12000 arrive; the final reply reports the 8000 missing, and the
// file keeps what came.
TEST_F(TransferTest, StalledUploadReportsTheMissingBytesAndKeepsThePart) {
  std::string bytes = pattern(20000);
  RequestRecord done = upload(0, "PART.BIN", bytes, 12000);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(+done.byteCount, 8000);
  EXPECT_EQ(readWholeFile(server.dataDir() + "/PART.BIN"), bytes.substr(0, 12000));
}

// 4 << 20 is 4194304 bytes, of which at most 20000 are read before the connection closes; a later
// upload and download must still work.
TEST_F(TransferTest, ClientVanishingMidDownloadLeavesTheServiceServing) {
  writeWholeFile(server.dataDir() + "/BIG.BIN", pattern(4 << 20));
  {
    RequestRecord request = transferRequest(kCmdDownload, 0, "BIG.BIN", 0);
    Client client(server.port());
    ASSERT_TRUE(client.sendBytes(&request, sizeof request));
    char some[20000];
    client.receive(some, sizeof some, 2000);
  }  // closes with most of the file unread
  std::string received;
  EXPECT_EQ(upload(0, "AFTER.TXT", "still here").status, 0);
  EXPECT_EQ(download(0, "AFTER.TXT", &received).status, 0);
  EXPECT_EQ(received, "still here");
}

// Each thread writes only its own reply or buffer, so the captures by reference do not overlap.
TEST_F(TransferTest, TwoTransfersAtOnce) {
  std::string a = pattern(300000), b = pattern(200000);
  RequestRecord ra, rb;
  std::thread first([&] { ra = upload(0, "A.BIN", a); });
  std::thread second([&] { rb = upload(0, "B.BIN", b); });
  first.join();
  second.join();
  EXPECT_EQ(+ra.byteCount, 0);
  EXPECT_EQ(+rb.byteCount, 0);
  std::string ga, gb;
  std::thread third([&] { download(0, "A.BIN", &ga); });
  std::thread fourth([&] { download(0, "B.BIN", &gb); });
  third.join();
  fourth.join();
  EXPECT_EQ(ga, a);
  EXPECT_EQ(gb, b);
}

// A parent-relative name, an absolute path outside, a symlink to the root and a backslash path
// with ".." all get -2 both ways, and outside.txt is never created.
TEST_F(TransferTest, NamesOutsideTheDataFolderAreRefused) {
  std::string outside = server.root() + "/outside.txt";
  ASSERT_EQ(symlink(server.root().c_str(), (server.dataDir() + "/link").c_str()), 0);
  for (const std::string& name :
       {std::string("../outside.txt"), outside, std::string("link/outside.txt"),
        std::string("JPG0\\..\\..\\outside.txt")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(upload(0, name, "intruder").status, -2);
    std::string received;
    EXPECT_EQ(download(0, name, &received).status, -2);
  }
  EXPECT_FALSE(fileExists(outside));
}

}  // namespace
