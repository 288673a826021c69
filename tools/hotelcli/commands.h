// The subcommands of hotelcli, one table entry per protocol command. Each entry parses its
// own arguments, sends one request and prints the reply. Single-threaded.
#pragma once

#include <vector>

#include "tools/hotelcli/exchange.h"

// Exit statuses shared by every subcommand.
enum : int { kExitOk = 0, kExitNoServer = 1, kExitUsage = 2, kExitNegativeStatus = 3 };

struct Subcommand {
  const char* name;
  const char* usage;    // arguments after the name
  const char* summary;  // one line
  // args: the arguments after the name. Returns an exit status.
  int (*run)(const ServerAddress& server, const std::vector<const char*>& args);
};

const std::vector<Subcommand>& subcommands();
