// Connect, send, receive, close over the platform's sockets.
#include "tools/hotelcli/exchange.h"

#include <cstdio>
#include <cstring>

#include "platform/net.h"

RequestRecord blankRequest(int16_t command) {
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = command;
  return record;
}

int exchangeRecord(const ServerAddress& server, const RequestRecord& request,
                   RequestRecord* reply) {
  platform::Socket socket = platform::connectTcp(server.host.c_str(), server.port);
  if (socket == platform::kInvalidSocket) {
    fprintf(stderr, "hotelcli: cannot connect to %s:%u\n", server.host.c_str(), server.port);
    return -1;
  }
  const char* out = reinterpret_cast<const char*>(&request);
  int sent = 0;
  while (sent < kRecordSize) {
    int done = platform::sendSome(socket, out + sent, kRecordSize - sent);
    if (done <= 0) break;
    sent += done;
  }
  char* in = reinterpret_cast<char*>(reply);
  int received = 0;
  while (sent == kRecordSize && received < kRecordSize) {
    int done = platform::receiveSome(socket, in + received, kRecordSize - received);
    if (done <= 0) break;
    received += done;
  }
  platform::closeSocket(socket);
  if (received != kRecordSize) {
    fprintf(stderr, "hotelcli: no complete reply from %s:%u (%d of %d bytes)\n",
            server.host.c_str(), server.port, received, kRecordSize);
    return -1;
  }
  return 0;
}
