// The subcommands of hotelcli, one table entry per subcommand, grouped by what they serve:
// host commands (clock, files and counters in the listener), database requests, file
// transfers and business operations. Each entry parses its own arguments, runs its exchange
// and prints the outcome (lines, or one JSON object with --json). Single-threaded.
#pragma once

#include <vector>

#include "tools/hotelcli/exchange.h"

// Exit statuses shared by every subcommand.
enum : int {
  kExitOk = 0,
  kExitNoServer = 1,  // no connection, no whole reply, or a transfer cut short
  kExitUsage = 2,
  kExitNegativeStatus = 3,  // the service reported a failure (a negative status as a rule)
  kExitLocalFile = 4,       // a local file could not be read or written
};

struct Context {
  ServerAddress server;
  bool json = false;  // print one JSON object instead of lines
};

struct Subcommand {
  const char* name;
  const char* usage;    // arguments after the name
  const char* summary;  // one line
  // args: the arguments after the name, --json removed. Returns an exit status.
  int (*run)(const Context& context, const std::vector<const char*>& args);
};

// The whole table, in the order of the groups below.
const std::vector<Subcommand>& subcommands();

// The groups (one file each).
std::vector<Subcommand> hostCommands();
std::vector<Subcommand> databaseCommands();
std::vector<Subcommand> fileCommands();
std::vector<Subcommand> businessCommands();

// Exit status for a final reply: negative status is a failure.
int statusExit(const RequestRecord& reply);
