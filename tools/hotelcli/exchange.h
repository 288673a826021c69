// The client's side of one request connection: connect, send the 584-byte record, then read
// the replies, file headers and file bytes that the command exchanges. Reads go through a
// buffer so that a subcommand can look at the next bytes (a reply or a file header?) before it
// consumes them. Messages about failures go to stderr.
//
// A Connection owns its socket and closes it on destruction. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net.h"
#include "service/request_record.h"

struct ServerAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 9010;
};

// Waits: a database request may take the service's full 60 s before it is answered; data in
// a stream arrives in pieces with short gaps. kWaitForever waits without a limit.
const int kReplyWaitMs = 75000;
const int kDataWaitMs = 30000;
const int kWaitForever = -1;

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects. 0, or -1 when the server cannot be reached.
  int open(const ServerAddress& server);
  // Sends all bytes. 0, or -1 when the connection failed.
  int sendAll(const void* bytes, size_t size);
  // Reads exactly size bytes, each piece within waitMs. 0, or -1 (closed, silent, failed).
  int read(void* out, size_t size, int waitMs);
  // The next size bytes without consuming them, or nullptr when they do not arrive.
  const char* peek(size_t size, int waitMs);
  // Consumes up to max buffered or newly arrived bytes: their count (>0) with *data pointing
  // at them, or -1 when none arrive within waitMs or the peer closed.
  int readSome(size_t max, int waitMs, const char** data);
  // Reads a whole reply record; on failure says so on stderr. 0 or -1.
  int readReply(RequestRecord* reply, int waitMs);
  // True when the peer closed before sending another byte (waits at most waitMs).
  bool closedByPeer(int waitMs);
  void close();

 private:
  int fill(size_t wanted, int waitMs);  // makes `wanted` bytes buffered; 0 or -1

  platform::Socket socket_ = platform::kInvalidSocket;
  std::string where_;
  std::vector<char> buffer_ = std::vector<char>(256 * 1024);
  size_t begin_ = 0;
  size_t end_ = 0;
  bool peerClosed_ = false;
};

// Connects connection, sends request and reads the first reply, leaving the connection open
// for what follows it. 0 or -1 (message on stderr).
int beginExchange(Connection* connection, const ServerAddress& server, const RequestRecord& request,
                  RequestRecord* reply, int waitMs = kReplyWaitMs);

// One request and its one reply: connect, send, read the reply, close. 0 or -1.
int exchangeRecord(const ServerAddress& server, const RequestRecord& request, RequestRecord* reply,
                   int waitMs = kReplyWaitMs);

// A blank record with the given command.
RequestRecord blankRequest(int16_t command, int16_t subCommand = 0);
