// The table of subcommands, assembled from the groups.
#include "tools/hotelcli/commands.h"

// Only a negative status fails. Positive statuses exit 0.
int statusExit(const RequestRecord& reply) {
  return reply.status < 0 ? kExitNegativeStatus : kExitOk;
}

const std::vector<Subcommand>& subcommands() {
  // Filled once, on the first call, in the order host, database, file, business.
  static const std::vector<Subcommand> table = [] {
    std::vector<Subcommand> all;
    for (auto group : {hostCommands, databaseCommands, fileCommands, businessCommands}) {
      std::vector<Subcommand> part = group();
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }();
  return table;
}
