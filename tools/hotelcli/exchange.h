// One request over the wire: connect, send a 584-byte record, read the 584-byte reply,
// close. Used by every hotelcli subcommand. Single-threaded.
#pragma once

#include <cstdint>
#include <string>

#include "service/request_record.h"

struct ServerAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 9010;
};

// Sends request and reads the reply into *reply. 0, or -1 when the connection failed or the
// reply did not arrive whole (a message goes to stderr).
int exchangeRecord(const ServerAddress& server, const RequestRecord& request, RequestRecord* reply);

// A blank record with the given command.
RequestRecord blankRequest(int16_t command);
