// Connections by number. Each accepted socket has one SocketUse record, shared through
// shared_ptr by every number that names it (the first number and, after a revoke, the
// listener's new one). The socket is closed once: when its current owner closes it and no
// send or receive is running on it, else by the last such call when it ends. So a late
// worker can never reach a socket number that the system has handed to a new connection.
//
// Locks: tableLock guards the number table; each SocketUse's lock guards its counters and
// the dead and failed flags of the numbers on it. No system call runs under either lock
// except the final close and the shutdown that wakes a blocked call.
#include "service/transport.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "service/log.h"

namespace {

struct SocketUse {
  platform::Socket socket;
  std::mutex lock;
  int callsRunning = 0;  // sends and receives in progress
  bool closing = false;  // closed by its owner; the last call closes the socket
};

struct Connection {
  std::shared_ptr<SocketUse> use;
  bool dead = false;    // revoked or closed
  bool failed = false;  // a send failed
  int sendsRunning = 0;
};

std::mutex tableLock;
std::map<uint32_t, std::shared_ptr<Connection>> table;
uint32_t lastNumber = 0;
std::atomic<int> clientWait{5000};

// Under tableLock: a number not in use and not 0.
uint32_t freshNumber() {
  do {
    ++lastNumber;
  } while (lastNumber == 0 || table.count(lastNumber) != 0);
  return lastNumber;
}

std::shared_ptr<Connection> find(uint32_t number) {
  std::lock_guard<std::mutex> hold(tableLock);
  auto found = table.find(number);
  if (found == table.end()) return nullptr;
  return found->second;
}

// Starts a call on the connection's socket; false when the number is dead or failed.
bool beginCall(Connection& connection, bool sending) {
  std::lock_guard<std::mutex> hold(connection.use->lock);
  if (connection.dead || connection.use->closing) return false;
  if (sending && connection.failed) return false;
  ++connection.use->callsRunning;
  if (sending) ++connection.sendsRunning;
  return true;
}

void endCall(Connection& connection, bool sending) {
  SocketUse& use = *connection.use;
  std::lock_guard<std::mutex> hold(use.lock);
  if (sending) --connection.sendsRunning;
  if (--use.callsRunning == 0 && use.closing) platform::closeSocket(use.socket);
}

void markSendFailed(Connection& connection, int error) {
  {
    std::lock_guard<std::mutex> hold(connection.use->lock);
    if (connection.dead) return;  // cut off by a revoke or close: not a failure of the client
    connection.failed = true;
  }
  char message[64];
  snprintf(message, sizeof message, "%s%d", "send失败,错误号:", error);
  writeLogLine(kServiceLog, message);
}

}  // namespace

void setClientWaitMs(int milliseconds) { clientWait = milliseconds; }
int clientWaitMs() { return clientWait; }

uint32_t openConnection(platform::Socket socket) {
  auto connection = std::make_shared<Connection>();
  connection->use = std::make_shared<SocketUse>();
  connection->use->socket = socket;
  // A client that stops reading must not hold a worker (or the listener) in a send for good.
  platform::setSendTimeout(socket, clientWaitMs());
  std::lock_guard<std::mutex> hold(tableLock);
  uint32_t number = freshNumber();
  table[number] = connection;
  return number;
}

int receiveBlock(uint32_t number, void* buffer, int size, int timeoutMs) {
  std::shared_ptr<Connection> connection = find(number);
  if (!connection || !beginCall(*connection, false)) return -1;
  int result = platform::waitReadable(connection->use->socket, timeoutMs);
  if (result == 1) result = platform::receiveSome(connection->use->socket, buffer, size);
  endCall(*connection, false);
  return result;
}

bool receiveRequest(uint32_t connection, RequestRecord* record) {
  return receiveBlock(connection, record, kRecordSize, clientWaitMs()) == kRecordSize;
}

bool sendBlock(uint32_t number, const void* bytes, int length) {
  std::shared_ptr<Connection> connection = find(number);
  if (!connection) return false;
  const char* next = static_cast<const char*>(bytes);
  int sent = 0;
  while (sent < length) {
    if (!beginCall(*connection, true)) return false;
    int done = platform::sendSome(connection->use->socket, next + sent, length - sent);
    int error = done < 0 ? platform::lastSocketError() : 0;
    endCall(*connection, true);
    if (done <= 0) {
      markSendFailed(*connection, error);
      return false;
    }
    sent += done;
  }
  return true;
}

bool sendReply(uint32_t connection, const RequestRecord* record) {
  return sendBlock(connection, record, kRecordSize);
}

void closeConnection(uint32_t number) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> hold(tableLock);
    auto found = table.find(number);
    if (found == table.end()) return;
    connection = found->second;
    table.erase(found);
  }
  SocketUse& use = *connection->use;
  std::lock_guard<std::mutex> hold(use.lock);
  connection->dead = true;
  use.closing = true;
  if (use.callsRunning == 0)
    platform::closeSocket(use.socket);
  else
    platform::shutdownSocket(use.socket);  // wakes the blocked call, which then closes
}

uint32_t revokeConnection(uint32_t number) {
  std::lock_guard<std::mutex> tableHold(tableLock);
  auto found = table.find(number);
  if (found == table.end()) return 0;
  std::shared_ptr<Connection> old = found->second;
  table.erase(found);
  auto fresh = std::make_shared<Connection>();
  fresh->use = old->use;
  {
    std::lock_guard<std::mutex> hold(old->use->lock);
    old->dead = true;
    fresh->failed = old->failed;
    // A send cut off half way leaves the stream torn: nothing more can go out on it, and
    // the blocked send must not hold up the new owner.
    if (old->sendsRunning > 0) {
      platform::shutdownSocket(old->use->socket);
      fresh->failed = true;
    }
  }
  uint32_t renewed = freshNumber();
  table[renewed] = fresh;
  return renewed;
}

int openConnectionCount() {
  std::lock_guard<std::mutex> hold(tableLock);
  return static_cast<int>(table.size());
}
