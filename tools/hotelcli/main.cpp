// hotelcli: the command-line client of the hotel database service.
//   hotelcli [--host H] [--port P] <subcommand> [arguments]   (every subcommand has --help)
// Exit status: 0, 1 no server or no whole reply, 2 usage, 3 the reply's status is negative.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/hotelcli/commands.h"

namespace {

void printUsage(FILE* out) {
  fprintf(out, "usage: hotelcli [--host H] [--port P] <subcommand> [arguments]\n\n");
  for (const Subcommand& command : subcommands())
    fprintf(out, "  %-9s %s\n", command.name, command.summary);
  fprintf(out, "\nhotelcli <subcommand> --help shows a subcommand's arguments.\n");
}

void printCommandUsage(FILE* out, const Subcommand& command) {
  fprintf(out, "usage: hotelcli [--host H] [--port P] %s %s\n  %s\n", command.name, command.usage,
          command.summary);
}

}  // namespace

int main(int argc, char** argv) {
  ServerAddress server;
  int at = 1;
  for (; at + 1 < argc && argv[at][0] == '-' && strcmp(argv[at], "--help") != 0; at += 2) {
    char* end = nullptr;
    if (strcmp(argv[at], "--host") == 0) {
      server.host = argv[at + 1];
    } else if (strcmp(argv[at], "--port") == 0) {
      long port = strtol(argv[at + 1], &end, 10);
      if (*end != '\0' || port < 1 || port > 65535) {
        printUsage(stderr);
        return kExitUsage;
      }
      server.port = static_cast<uint16_t>(port);
    } else {
      printUsage(stderr);
      return kExitUsage;
    }
  }
  if (at >= argc || strcmp(argv[at], "--help") == 0) {
    printUsage(at >= argc ? stderr : stdout);
    return at >= argc ? kExitUsage : kExitOk;
  }
  for (const Subcommand& command : subcommands()) {
    if (strcmp(command.name, argv[at]) != 0) continue;
    std::vector<const char*> args(argv + at + 1, argv + argc);
    if (args.size() == 1 && strcmp(args[0], "--help") == 0) {
      printCommandUsage(stdout, command);
      return kExitOk;
    }
    int status = command.run(server, args);
    if (status == kExitUsage) printCommandUsage(stderr, command);
    return status;
  }
  fprintf(stderr, "hotelcli: unknown subcommand %s\n", argv[at]);
  printUsage(stderr);
  return kExitUsage;
}
