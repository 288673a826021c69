// Clients that vanish or fall silent at each step of each exchange, against the service run
// in this process: after the request, after the first reply, half-way through a file, before
// the acknowledgement. The service must go on serving, drop a silent client within its
// client wait, and leave no connection, descriptor or thread behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "service/transport.h"
#include "tests/reliability/inproc_service.h"
#include "tests/service/server_harness.h"

namespace {

RequestRecord transfer(int16_t command, const std::string& name, int32_t byteCount) {
  RequestRecord request = makeRequest(command, 0, name);
  request.byteCount = byteCount;
  return request;
}

// What the client does before it goes: the request it sends, how many reply and file bytes
// it reads, what it sends after them.
struct Step {
  const char* what;
  RequestRecord request;
  size_t readBytes;
  std::string sendAfter;
  size_t requestBytes = sizeof(RequestRecord);  // less: the request never arrives whole
};

class ClientVanishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.start());
    writeWholeFile(service.dataDir() + "/SMALL.BIN", std::string(3000, 's'));
    writeWholeFile(service.dataDir() + "/LARGE.BIN", std::string(1 << 20, 'l'));
    RequestRecord reply;
    service.exchange(makeRequest(kCmdDatabase, 101, "SELECT COUNT(*) FROM KFKU"), &reply);
    descriptors = openDescriptorCount();
    threads = threadCount();
  }

  void expectNothingLeft() {
    RequestRecord reply;
    EXPECT_TRUE(service.exchange(makeRequest(kCmdGetClock, 0), &reply));
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(service.exchange(makeRequest(kCmdDatabase, 101, "SELECT COUNT(*) FROM KFKU"),
                                 &reply));
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(eventually(3000, [] { return openConnectionCount() == 0; }));
    EXPECT_TRUE(eventually(3000, [&] { return openDescriptorCount() <= descriptors; }))
        << openDescriptorCount() << " descriptors, " << descriptors << " before";
    EXPECT_TRUE(eventually(3000, [&] { return threadCount() <= threads; }))
        << threadCount() << " threads, " << threads << " before";
  }

  std::vector<Step> steps() {
    RequestRecord batch = makeRequest(kCmdDatabase, 417);
    batch.byteCount = 40;
    std::string batchText = "SELECT * FROM KFKU\r\n";
    return {
        {"query, request cut short", makeRequest(kCmdDatabase, 101, "SELECT * FROM XFKU"), 0, "",
         100},
        {"query, gone after the request", makeRequest(kCmdDatabase, 101, "SELECT * FROM XFKU"), 0,
         ""},
        {"export, gone after the request", makeRequest(kCmdDatabase, 103, "SELECT * FROM XFKU"), 0,
         ""},
        {"export, gone after the first reply",
         makeRequest(kCmdDatabase, 103, "SELECT * FROM XFKU"), kRecordSize, ""},
        {"audit, gone after the first reply", makeRequest(kCmdDatabase, 500), kRecordSize, ""},
        {"download, gone after the request", transfer(kCmdDownload, "LARGE.BIN", 0), 0, ""},
        {"download, gone after the first reply", transfer(kCmdDownload, "LARGE.BIN", 0),
         kRecordSize, ""},
        {"download, gone half-way", transfer(kCmdDownload, "LARGE.BIN", 0),
         kRecordSize + (1 << 19), ""},
        {"download, gone before the acknowledgement", transfer(kCmdDownload, "SMALL.BIN", 0),
         kRecordSize + 3000, ""},
        {"upload, gone after the first reply", transfer(kCmdUpload, "UP.BIN", 100000),
         kRecordSize, ""},
        {"upload, gone half-way", transfer(kCmdUpload, "UP.BIN", 100000), kRecordSize,
         std::string(50000, 'u')},
        {"batch, gone after the go-ahead", batch, kRecordSize, ""},
        {"batch, gone half-way", batch, kRecordSize, batchText},
    };
  }

  // Runs the step; a silent client then stays connected until the service has closed.
  void run(const Step& step, bool silent) {
    Client client(service.port());
    ASSERT_TRUE(client.sendBytes(&step.request, step.requestBytes));
    std::string sink(step.readBytes, '\0');
    if (step.readBytes > 0) client.receive(sink.data(), sink.size(), 3000);
    if (!step.sendAfter.empty()) client.sendBytes(step.sendAfter.data(), step.sendAfter.size());
    if (silent) {
      EXPECT_TRUE(eventually(3000, [] { return openConnectionCount() == 0; }))
          << "the service still waits on a silent client";
    }
  }

  InProcessService service;
  int descriptors = 0;
  int threads = 0;
};

TEST_F(ClientVanishTest, AClientGoneAtAnyStepLeavesTheServiceServing) {
  for (const Step& step : steps()) {
    SCOPED_TRACE(step.what);
    run(step, false);
    expectNothingLeft();
  }
}

// The client wait (300 ms here) bounds every wait on a client, later ones in an exchange too.
TEST_F(ClientVanishTest, ASilentClientIsDroppedWithinTheClientWait) {
  for (const Step& step : steps()) {
    SCOPED_TRACE(step.what);
    run(step, true);
    expectNothingLeft();
  }
}

// A client that stops reading a large file: the send gives up after the client wait instead
// of blocking its worker for good.
TEST_F(ClientVanishTest, AClientThatStopsReadingDoesNotHoldAWorker) {
  writeWholeFile(service.dataDir() + "/HUGE.BIN", std::string(64 << 20, 'h'));
  Client client(service.port());
  RequestRecord request = transfer(kCmdDownload, "HUGE.BIN", 0);
  ASSERT_TRUE(client.sendBytes(&request, sizeof request));
  RequestRecord reply;
  ASSERT_EQ(client.receive(&reply, sizeof reply, 3000), sizeof reply);
  // The client keeps its connection open and reads nothing more.
  EXPECT_TRUE(eventually(5000, [] { return openConnectionCount() == 0; }));
  EXPECT_TRUE(eventually(3000, [&] { return threadCount() <= threads; }));
  client.close();
  expectNothingLeft();
}

}  // namespace
