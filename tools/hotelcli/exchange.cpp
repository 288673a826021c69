// Buffered reads over the platform's sockets.
#include "tools/hotelcli/exchange.h"

#include <cstdio>
#include <cstring>

// Every byte of the record, padding included, is zeroed before the two command fields are set, so
// each field a caller does not set goes out as zero.
RequestRecord blankRequest(int16_t command, int16_t subCommand) {
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = command;
  record.subCommand = subCommand;
  return record;
}

// Closing in the destructor lets exchangeRecord rely on its local Connection to drop the socket
// when it returns.
Connection::~Connection() { close(); }

int Connection::open(const ServerAddress& server) {
  // Reopening first drops any earlier socket and its buffered bytes, so replies from two servers
  // never mix.
  close();
  where_ = server.host + ":" + std::to_string(server.port);
  socket_ = platform::connectTcp(server.host.c_str(), server.port);
  if (socket_ == platform::kInvalidSocket) {
    fprintf(stderr, "hotelcli: cannot connect to %s\n", where_.c_str());
    return -1;
  }
  return 0;
}

void Connection::close() {
  if (socket_ != platform::kInvalidSocket) platform::closeSocket(socket_);
  socket_ = platform::kInvalidSocket;
  begin_ = end_ = 0;
  peerClosed_ = false;
}

int Connection::sendAll(const void* bytes, size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    // Pieces are capped at 1 MiB so the count fits the int that sendSome takes; a 2.5 MiB send
    // goes out as at least three calls, and more if the platform sends partially.
    int piece = size > (1 << 20) ? (1 << 20) : static_cast<int>(size);
    int done = platform::sendSome(socket_, next, piece);
    if (done <= 0) {
      fprintf(stderr, "hotelcli: sending to %s failed\n", where_.c_str());
      return -1;
    }
    next += done;
    size -= done;
  }
  return 0;
}

int Connection::fill(size_t wanted, int waitMs) {
  // The buffer grows to hold any single request, so peek can return `wanted` contiguous bytes.
  if (wanted > buffer_.size()) buffer_.resize(wanted);
  if (end_ - begin_ >= wanted) return 0;
  // Unread bytes move to the front only when the room from begin_ to the buffer's end is too
  // small: with a 256 KiB buffer, begin_ 262000 and wanted 584, only 144 bytes remain, so the move
  // happens.
  if (buffer_.size() - begin_ < wanted) {  // move what is left to the front
    memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ - begin_ < wanted) {
    if (peerClosed_ || socket_ == platform::kInvalidSocket) return -1;
    // A timeout returns -1 without setting peerClosed_, so a later call may still wait and
    // succeed.
    if (platform::waitReadable(socket_, waitMs) != 1) return -1;
    // Receives as much as fits, not just `wanted`; any surplus stays buffered for later reads.
    int done = platform::receiveSome(socket_, buffer_.data() + end_,
                                     static_cast<int>(buffer_.size() - end_));
    if (done <= 0) {
      // Zero (orderly close) and errors alike mark the peer closed, and every later fill fails at
      // once.
      peerClosed_ = true;
      return -1;
    }
    end_ += done;
  }
  return 0;
}

int Connection::read(void* out, size_t size, int waitMs) {
  char* to = static_cast<char*>(out);
  // Each readSome waits up to waitMs on its own, so a slow but steady stream may take longer than
  // waitMs in total.
  while (size > 0) {
    const char* data = nullptr;
    int got = readSome(size, waitMs, &data);
    if (got <= 0) return -1;
    memcpy(to, data, got);
    to += got;
    size -= got;
  }
  return 0;
}

const char* Connection::peek(size_t size, int waitMs) {
  // The pointer is valid only until the next read, fill or peek, which may move or resize the
  // buffer.
  return fill(size, waitMs) == 0 ? buffer_.data() + begin_ : nullptr;
}

int Connection::readSome(size_t max, int waitMs, const char** data) {
  if (end_ == begin_) {
    // Resetting an empty buffer to offset 0 lets fill use the whole buffer without a memmove.
    begin_ = end_ = 0;
    if (fill(1, waitMs) != 0) return -1;
  }
  size_t count = end_ - begin_ < max ? end_ - begin_ : max;
  *data = buffer_.data() + begin_;
  begin_ += count;
  return static_cast<int>(count);
}

int Connection::readReply(RequestRecord* reply, int waitMs) {
  if (read(reply, sizeof *reply, waitMs) == 0) return 0;
  fprintf(stderr, "hotelcli: no complete reply from %s\n", where_.c_str());
  return -1;
}

bool Connection::closedByPeer(int waitMs) {
  // True only when nothing is buffered, no byte arrives and the failure was a close rather than a
  // timeout; a byte that does arrive stays buffered for the next read.
  return end_ == begin_ && fill(1, waitMs) != 0 && peerClosed_;
}

int beginExchange(Connection* connection, const ServerAddress& server, const RequestRecord& request,
                  RequestRecord* reply, int waitMs) {
  // The connection stays open after the first reply, so the caller can go on to read or send file
  // bytes.
  if (connection->open(server) != 0 || connection->sendAll(&request, sizeof request) != 0)
    return -1;
  return connection->readReply(reply, waitMs);
}

int exchangeRecord(const ServerAddress& server, const RequestRecord& request, RequestRecord* reply,
                   int waitMs) {
  Connection connection;
  return beginExchange(&connection, server, request, reply, waitMs);
}
