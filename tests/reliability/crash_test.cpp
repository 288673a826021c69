// Crash safety: the service is killed with SIGKILL at random moments while clients stream
// billed calls and SQL batches at it, then restarted. After every round each table must open,
// its record count must agree with its size, no record may be torn, and every call and batch
// whose reply said success must be in its table.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "business/phone_billing.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "sql/engine.h"
#include "tests/reliability/inproc_service.h"
#include "tests/service/server_harness.h"

namespace fs = std::filesystem;

namespace {

RequestRecord billedCall(int number) {
  RequestRecord request = makeRequest(kCmdDatabase, 120);
  CallRecord call;
  memset(&call, 0, sizeof call);
  call.num = number;
  strcpy(call.bandTime, "22:00:00");
  strcpy(call.callDate, "26/11/30");
  strcpy(call.callTime, "22:00:00");
  call.seconds = 60 + number % 300;
  snprintf(call.dialled, sizeof call.dialled, "0139%08d", number);
  strcpy(call.dhs, number % 2 ? "8101" : "8102");
  call.byDhl = '0';
  memcpy(request.text, &call, sizeof call);
  return request;
}

// The batch of number n: a room update, then a new DHHM row with DHL "B<n>".
std::string batchText(int number) {
  return "UPDATE KFKU SET KBH='" + std::to_string(number % 10000000) +
         "' WHERE KFH='8101'\r\nINSERT INTO DHHM (DHL, DHS) VALUES ('B" + std::to_string(number) +
         "', 'b')\r\n";
}

// Runs the batch; true when the final reply said it ran to its end.
bool runBatch(uint16_t port, int number) {
  std::string text = batchText(number);
  RequestRecord request = makeRequest(kCmdDatabase, 417);
  request.byteCount = static_cast<int32_t>(text.size());
  Client client(port);
  RequestRecord reply;
  if (!client.sendBytes(&request, sizeof request) ||
      client.receive(&reply, sizeof reply, 3000) != sizeof reply || reply.status != 0)
    return false;
  return client.sendBytes(text.data(), text.size()) &&
         client.receive(&reply, sizeof reply, 3000) == sizeof reply && reply.status == 0 &&
         reply.byteCount == 0;
}

// The trimmed values of one column of a table, read by the SQL engine.
std::set<std::string> columnValues(const std::string& folder, const std::string& query) {
  sql::ResultSet result;
  long long rows = 0;
  sql::SqlError error;
  std::set<std::string> values;
  if (sql::executeStatement(folder, query, &result, &rows, &error) != 0) return values;
  for (size_t r = 0; r < result.rows; ++r) {
    std::string text(result.row(r)[0].str());
    text.erase(text.find_last_not_of(' ') + 1);
    values.insert(text);
  }
  return values;
}

TEST(CrashTest, KilledDuringCallsAndBatchesEveryTableStaysWholeAndAnsweredWorkIsKept) {
  ServerHarness server;
  ASSERT_TRUE(installDemoHotel(server.dataDir()));
  std::string dataDir = server.dataDir();
  platform::setConfinementRoot(dataDir.c_str());  // for the checks' own reads
  std::mt19937 random(20261212);
  std::set<std::string> callsAnswered, batchesAnswered;
  std::atomic<int> next{1};
  const int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(server.start());
    std::atomic<bool> running{true};
    std::mutex answeredLock;
    auto caller = [&] {
      while (running) {
        int n = next++;
        RequestRecord reply;
        if (server.exchange(billedCall(n), &reply) && reply.status == 0) {
          std::lock_guard<std::mutex> hold(answeredLock);
          char dialled[16];
          snprintf(dialled, sizeof dialled, "0139%08d", n);
          callsAnswered.insert(dialled);
        }
      }
    };
    auto batcher = [&] {
      while (running) {
        int n = next++;
        if (runBatch(server.port(), n)) {
          std::lock_guard<std::mutex> hold(answeredLock);
          batchesAnswered.insert("B" + std::to_string(n));
        }
      }
    };
    std::thread a(caller), b(caller), c(batcher);
    platform::sleepMs(150 + static_cast<int>(random() % 700));
    EXPECT_NE(server.stop(SIGKILL, 3000), -1);
    running = false;
    a.join();
    b.join();
    c.join();
    for (const auto& entry : fs::directory_iterator(server.dataDir())) {
      if (entry.path().extension() != ".DBF") continue;
      std::string why;
      EXPECT_TRUE(tableIsWhole(entry.path().string(), &why)) << entry.path() << ": " << why;
    }
  }
  ASSERT_TRUE(server.start());
  std::set<std::string> logged = columnValues(server.dataDir(), "SELECT DHHM FROM DHFKU");
  std::set<std::string> rows = columnValues(server.dataDir(), "SELECT DHL FROM DHHM");
  for (const std::string& dialled : callsAnswered) EXPECT_EQ(logged.count(dialled), 1u) << dialled;
  for (const std::string& dhl : batchesAnswered) EXPECT_EQ(rows.count(dhl), 1u) << dhl;
  EXPECT_GT(callsAnswered.size(), 20u);
  EXPECT_GT(batchesAnswered.size(), 5u);
  printf("crash rounds %d: %zu calls and %zu batches answered as done, all kept\n", kRounds,
         callsAnswered.size(), batchesAnswered.size());
}

}  // namespace
