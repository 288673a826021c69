// The listener over the wire: the commands it serves itself, the echo of unknown commands,
// the database worker hand-off and its time limit, the receive rules, stop and the nightly
// start of the companion program. Each test runs the built socketserver on a free port.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <cstring>

#include "platform/clock.h"
#include "service/log.h"
#include "tests/service/server_harness.h"

namespace {

platform::SystemTime clockOf(const RequestRecord& reply) {
  platform::SystemTime time;
  memcpy(&time, reply.text, sizeof time);
  return time;
}

// Seconds since 1970 of a wall-clock time read as UTC.
int64_t secondsOf(const platform::SystemTime& t) {
  struct tm fields = {};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  return timegm(&fields);
}

int64_t systemLocalSeconds() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return timegm(&local);
}

platform::SystemTime makeTime(int year, int month, int day, int hour, int minute, int second) {
  platform::SystemTime t = {};
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  return t;
}

RequestRecord setClockRequest(const platform::SystemTime& time) {
  RequestRecord record = makeRequest(kCmdSetClock, 0);
  memcpy(record.text, &time, sizeof time);
  return record;
}

// The record bytes before `connection`.
bool sameBeforeConnection(const RequestRecord& a, const RequestRecord& b) {
  return memcmp(&a, &b, offsetof(RequestRecord, connection)) == 0;
}

class Wire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new ServerHarness();
    ASSERT_TRUE(server->start()) << server->stderrText();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static ServerHarness* server;
};
ServerHarness* Wire::server = nullptr;

TEST_F(Wire, ClockIsReadAndSetWithinTheService) {
  RequestRecord reply;
  ASSERT_TRUE(server->exchange(makeRequest(kCmdGetClock, 0), &reply));
  EXPECT_EQ(reply.status, 0);
  EXPECT_LE(std::llabs(secondsOf(clockOf(reply)) - systemLocalSeconds()), 2);

  platform::SystemTime wanted = makeTime(2030, 6, 15, 10, 20, 30);
  ASSERT_TRUE(server->exchange(setClockRequest(wanted), &reply));
  EXPECT_EQ(reply.status, 0);
  EXPECT_LE(secondsOf(clockOf(reply)) - secondsOf(wanted), 2);
  EXPECT_GE(secondsOf(clockOf(reply)), secondsOf(wanted));

  // An invalid time changes nothing and still answers 0 with the current time.
  ASSERT_TRUE(server->exchange(setClockRequest(makeTime(2031, 13, 1, 0, 0, 0)), &reply));
  EXPECT_EQ(reply.status, 0);
  EXPECT_LE(secondsOf(clockOf(reply)) - secondsOf(wanted), 3);
  EXPECT_EQ(clockOf(reply).year, 2030);
}

TEST_F(Wire, BusinessDateBeforeAnyIsEightZeroBytes) {
  RequestRecord sent = makeRequest(kCmdBusinessDate, 0);
  memset(sent.text, 'x', sizeof sent.text);
  RequestRecord reply;
  ASSERT_TRUE(server->exchange(sent, &reply));
  EXPECT_EQ(reply.status, 1);
  EXPECT_EQ(std::string(reply.text, 8), std::string(8, '\0'));
  EXPECT_EQ(reply.text[8], 'x');  // nothing after the date is touched
}

TEST_F(Wire, CommandsWithNothingToDoComeBackByteForByte) {
  static const struct {
    int16_t command, subCommand, status;
  } cases[] = {{404, 0, 0}, {0, 0, 7}, {-1, -1, -1}, {32767, 5, 3}, {kCmdHost, 999, 12}};
  for (const auto& c : cases) {
    RequestRecord sent;
    for (size_t i = 0; i < sizeof sent; ++i) reinterpret_cast<unsigned char*>(&sent)[i] = i * 7 + 1;
    sent.command = c.command, sent.subCommand = c.subCommand, sent.status = c.status;
    RequestRecord reply;
    ASSERT_TRUE(server->exchange(sent, &reply)) << c.command;
    EXPECT_TRUE(sameBeforeConnection(sent, reply)) << c.command << "/" << c.subCommand;
    EXPECT_NE(reply.connection, 0u);
  }
}

TEST_F(Wire, DatabaseRequestIsAnsweredByTheWorker) {
  // 102 is no database sub-command: the worker answers -1 and leaves the rest as sent.
  for (int16_t command : {kCmdDatabase, kCmdDatabase2}) {
    RequestRecord sent = makeRequest(command, 102);
    strcpy(sent.text, "SELECT * FROM SYSTEM");
    sent.rowCount = 77;
    RequestRecord reply;
    ASSERT_TRUE(server->exchange(sent, &reply));
    EXPECT_EQ(reply.status, -1);
    sent.status = -1;
    EXPECT_TRUE(sameBeforeConnection(sent, reply)) << command;
  }
}

TEST_F(Wire, ShortOrMissingRequestsGetNoReplyAndTheNextClientIsServed) {
  RequestRecord sent = makeRequest(kCmdGetClock, 0), reply;
  {  // 583 bytes: refused, connection closed without a reply
    Client client(server->port());
    ASSERT_TRUE(client.sendBytes(&sent, kRecordSize - 1));
    char byte;
    EXPECT_EQ(client.receive(&byte, 1, 3000), 0u);
    EXPECT_TRUE(client.closed());
  }
  {  // a client that closes at once
    Client client(server->port());
    client.close();
  }
  {  // a silent client is dropped after the client wait while the next one queues
    Client silent(server->port());
    ASSERT_TRUE(silent.ok());
    platform::sleepMs(50);
    int64_t started = platform::monotonicMs();
    ASSERT_TRUE(server->exchange(sent, &reply));
    EXPECT_EQ(reply.status, 0);
    EXPECT_GE(platform::monotonicMs() - started, 300);  // waited for the silent one
    char byte;
    EXPECT_EQ(silent.receive(&byte, 1, 1000), 0u);
    EXPECT_TRUE(silent.closed());
  }
  ASSERT_TRUE(server->exchange(sent, &reply));
}

TEST(WireService, StopsOnSigtermAndLogsStartAndStop) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.stderrText();
  EXPECT_EQ(server.stop(SIGTERM, 3000), 0);
  std::string log = server.readLog();
  size_t started = log.find(" 数据库服务正常启动\r\n");
  size_t stopped = log.find(" 数据库服务停止\r\n");
  EXPECT_NE(started, std::string::npos) << log;
  EXPECT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(started, stopped);
}

TEST(WireService, PortInUseEndsTheProcessWithoutLogging) {
  ServerHarness first;
  ASSERT_TRUE(first.start());
  ServerHarness second;
  second.usePortOf(first);
  EXPECT_NE(second.runToExit(5000), 0);
  EXPECT_NE(second.stderrText().find("port"), std::string::npos);
  EXPECT_EQ(second.readLog().find("数据库服务正常启动"), std::string::npos);
}

TEST(WireService, LateDatabaseWorkerIsAnsweredMinus16AndItsReplyGoesNowhere) {
  ServerSettings settings;
  settings.workerWaitMs = 300;
  settings.workerDelayMs = 1500;
  settings.clientWaitMs = 3000;
  ServerHarness server(settings);
  server.installCompanion();
  ASSERT_TRUE(server.start()) << server.stderrText();

  Client client(server.port());
  RequestRecord sent = makeRequest(kCmdDatabase2, 102), reply;
  ASSERT_TRUE(client.sendBytes(&sent, sizeof sent));
  ASSERT_EQ(client.receive(&reply, sizeof reply, 3000), sizeof reply);
  EXPECT_EQ(reply.status, kStatusTimeout);
  char byte;
  EXPECT_EQ(client.receive(&byte, 1, 1000), 0u);
  EXPECT_TRUE(client.closed());
  EXPECT_TRUE(eventually(3000, [&] { return server.companionStarts().size() == 1; }));
  EXPECT_EQ(server.companionStarts(), std::vector<std::string>{"1"});

  // The next connection (likely on the same socket number) is still in its receive when the
  // late worker ends: nothing of the worker's may reach it.
  Client next(server.port());
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.receive(&reply, sizeof reply, 5000), 0u);
  EXPECT_TRUE(next.closed());
  RequestRecord clock;
  EXPECT_TRUE(server.exchange(makeRequest(kCmdGetClock, 0), &clock));
}

TEST(WireService, CompanionStartsAtNightOnlyInsideTheWindow) {
  static const struct {
    platform::SystemTime at;
    bool starts;
  } cases[] = {{makeTime(2026, 12, 12, 2, 59, 58), true},
               {makeTime(2026, 12, 12, 3, 0, 15), false},
               {makeTime(2026, 12, 12, 2, 58, 0), false}};
  for (const auto& c : cases) {
    ServerSettings settings;
    settings.idleWaitMs = 1000;
    ServerHarness server(settings);
    server.installCompanion();
    ASSERT_TRUE(server.start());
    RequestRecord reply;
    ASSERT_TRUE(server.exchange(setClockRequest(c.at), &reply));
    bool started =
        eventually(c.starts ? 6000 : 2500, [&] { return !server.companionStarts().empty(); });
    EXPECT_EQ(started, c.starts) << c.at.hour << ":" << c.at.minute;
    for (const std::string& line : server.companionStarts()) EXPECT_EQ(line, "9");
  }
}

}  // namespace
