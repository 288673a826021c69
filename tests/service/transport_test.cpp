// Connections by number: the receive rule, the send-failure mark, and revoke, which must
// keep a late worker away from its old connection without ever blocking the listener.
#include "service/transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/net.h"
#include "service/log.h"
#include "service/process_values.h"
#include "tests/service/server_harness.h"

namespace {

namespace fs = std::filesystem;

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hotel-transport-XXXXXX";
    dir_ = mkdtemp(pattern);
    resetProcessValues();
    strcpy(dataDirectory, dir_.c_str());
    strcpy(logDirectory, dir_.c_str());
    platform::setConfinementRoot(dataDirectory);
    port_ = freePort();
    listener_ = platform::listenTcp(port_, 5);
    ASSERT_NE(listener_, platform::kInvalidSocket);
    setClientWaitMs(300);
  }
  void TearDown() override {
    EXPECT_EQ(openConnectionCount(), 0);
    platform::closeSocket(listener_);
    setClientWaitMs(5000);
    resetProcessValues();
    platform::setConfinementRoot("");
    fs::remove_all(dir_);
  }
  // Accepts the client's connection and gives it a number.
  uint32_t accept() { return openConnection(platform::acceptConnection(listener_)); }
  std::string log() const { return readWholeFile(dir_ + "/" + kServiceLog); }

  std::string dir_;
  uint16_t port_ = 0;
  platform::Socket listener_ = platform::kInvalidSocket;
};

TEST_F(Transport, ReceiveTakesOnlyAWholeRecordInOneCall) {
  static const struct {
    int bytes;  // sent by the client, -1: nothing
    bool accepted;
  } cases[] = {{kRecordSize, true}, {kRecordSize - 1, false}, {10, false}, {-1, false}};
  for (const auto& c : cases) {
    Client client(port_);
    uint32_t connection = accept();
    ASSERT_NE(connection, 0u);
    RequestRecord record = {};
    record.command = 401;
    if (c.bytes > 0) {
      ASSERT_TRUE(client.sendBytes(&record, c.bytes));
    }
    platform::sleepMs(30);
    RequestRecord received = {};
    int64_t started = platform::monotonicMs();
    EXPECT_EQ(receiveRequest(connection, &received), c.accepted) << c.bytes;
    if (c.bytes < 0) {
      EXPECT_GE(platform::monotonicMs() - started, 250);  // the client wait
    }
    if (c.accepted) {
      EXPECT_EQ(received.command, 401);
    }
    closeConnection(connection);
  }
}

TEST_F(Transport, FirstFailedSendMarksTheConnectionAndLogsOnce) {
  Client client(port_);
  uint32_t connection = accept();
  client.close();
  platform::sleepMs(50);
  std::string block(1 << 20, 'x');
  bool anyFailed = false;
  for (int i = 0; i < 20 && !anyFailed; ++i)
    anyFailed = !sendBlock(connection, block.data(), static_cast<int>(block.size()));
  ASSERT_TRUE(anyFailed);
  EXPECT_FALSE(sendBlock(connection, "y", 1));
  std::string text = log();
  size_t first = text.find(" send失败,错误号:");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("send失败", first + 10), std::string::npos) << text;
  closeConnection(connection);
}

TEST_F(Transport, RevokedNumberIsDeadAndTheNewOneOwnsTheSocket) {
  Client client(port_);
  uint32_t old = accept();
  uint32_t renewed = revokeConnection(old);
  ASSERT_NE(renewed, 0u);
  EXPECT_NE(renewed, old);
  EXPECT_EQ(revokeConnection(old), 0u);
  RequestRecord reply = {};
  reply.status = -16;
  EXPECT_FALSE(sendReply(old, &reply));
  char buffer[8];
  EXPECT_EQ(receiveBlock(old, buffer, sizeof buffer, 0), -1);
  closeConnection(old);  // does nothing
  EXPECT_EQ(openConnectionCount(), 1);
  EXPECT_TRUE(sendReply(renewed, &reply));
  closeConnection(renewed);
  RequestRecord got = {};
  EXPECT_EQ(client.receive(&got, sizeof got, 1000), sizeof got);
  EXPECT_EQ(got.status, -16);
  EXPECT_EQ(client.receive(buffer, 1, 1000), 0u);
  EXPECT_TRUE(client.closed());
  EXPECT_EQ(log(), "");  // refused sends on a revoked number are no send failures
}

TEST_F(Transport, RevokeAndCloseDoNotWaitForASendBlockedOnTheClient) {
  Client client(port_);  // never reads
  uint32_t old = accept();
  std::atomic<int> result{-1};
  std::thread worker([&] {
    std::string block(64 << 20, 'z');
    result = sendBlock(old, block.data(), static_cast<int>(block.size())) ? 1 : 0;
  });
  platform::sleepMs(200);  // the worker is now blocked in its send
  int64_t started = platform::monotonicMs();
  uint32_t renewed = revokeConnection(old);
  ASSERT_NE(renewed, 0u);
  RequestRecord reply = {};
  sendReply(renewed, &reply);  // the stream is torn: this fails at once
  closeConnection(renewed);
  EXPECT_LT(platform::monotonicMs() - started, 1000);
  worker.join();
  EXPECT_EQ(result, 0);
  // The socket was closed once, after the blocked send let go: a new connection works.
  Client again(port_);
  uint32_t next = accept();
  EXPECT_TRUE(sendReply(next, &reply));
  closeConnection(next);
}

}  // namespace
