// hotelcli: the command-line client of the hotel database service.
//   hotelcli [--host H] [--port P] [--json] <subcommand> [arguments]
// Every subcommand has --help; --json (before or after the subcommand) prints the reply's
// fields as one JSON object. Texts go on the wire as GBK and show as UTF-8 on a UTF-8 terminal.
// Exit status: 0, 1 no server / no whole reply / transfer cut short, 2 usage, 3 the service
// reported a failure, 4 a local file could not be read or written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "tools/hotelcli/commands.h"

namespace {

void printUsage(FILE* out) {
  fprintf(out, "usage: hotelcli [--host H] [--port P] [--json] <subcommand> [arguments]\n\n");
  for (const Subcommand& command : subcommands())
    fprintf(out, "  %-10s %s\n", command.name, command.summary);
  fprintf(out, "\nhotelcli <subcommand> --help shows a subcommand's arguments.\n");
}

void printCommandUsage(FILE* out, const Subcommand& command) {
  fprintf(out, "usage: hotelcli [--host H] [--port P] [--json] %s %s\n  %s\n", command.name,
          command.usage, command.summary);
}

// Global options before the subcommand; the index of the subcommand, or -1 on a bad option.
int parseGlobalOptions(int argc, char** argv, Context* context) {
  int at = 1;
  while (at < argc && argv[at][0] == '-' && strcmp(argv[at], "--help") != 0) {
    if (strcmp(argv[at], "--json") == 0) {
      context->json = true;
      at += 1;
      continue;
    }
    if (at + 1 >= argc) return -1;
    if (strcmp(argv[at], "--host") == 0) {
      context->server.host = argv[at + 1];
    } else if (strcmp(argv[at], "--port") == 0) {
      char* end = nullptr;
      long port = strtol(argv[at + 1], &end, 10);
      if (*end != '\0' || port < 1 || port > 65535) return -1;
      context->server.port = static_cast<uint16_t>(port);
    } else {
      return -1;
    }
    at += 2;
  }
  return at;
}

}  // namespace

int main(int argc, char** argv) {
  platform::setConfinementRoot("/");  // local paths are the user's own
  Context context;
  int at = parseGlobalOptions(argc, argv, &context);
  if (at < 0) {
    printUsage(stderr);
    return kExitUsage;
  }
  if (at >= argc || strcmp(argv[at], "--help") == 0) {
    printUsage(at >= argc ? stderr : stdout);
    return at >= argc ? kExitUsage : kExitOk;
  }
  for (const Subcommand& command : subcommands()) {
    if (strcmp(command.name, argv[at]) != 0) continue;
    std::vector<const char*> args;
    for (int i = at + 1; i < argc; ++i) {
      if (strcmp(argv[i], "--json") == 0)
        context.json = true;
      else
        args.push_back(argv[i]);
    }
    if (args.size() == 1 && strcmp(args[0], "--help") == 0) {
      printCommandUsage(stdout, command);
      return kExitOk;
    }
    int status = command.run(context, args);
    if (status == kExitUsage) printCommandUsage(stderr, command);
    return status;
  }
  fprintf(stderr, "hotelcli: unknown subcommand %s\n", argv[at]);
  printUsage(stderr);
  return kExitUsage;
}
