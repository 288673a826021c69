// clock (401), setclock (402), bizdate (405) and raw (any record).
#include "tools/hotelcli/commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"

namespace {

// Exit status for a reply: negative status is a failure.
int statusExit(const RequestRecord& reply) {
  return reply.status < 0 ? kExitNegativeStatus : kExitOk;
}

bool parseInt(const char* text, long low, long high, long* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  long value = strtol(text, &end, 0);
  if (*end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

void printClock(const char* label, const RequestRecord& reply) {
  platform::SystemTime time;
  memcpy(&time, reply.text, sizeof time);
  printf("%s%04u-%02u-%02u %02u:%02u:%02u.%03u (status %d)\n", label, time.year, time.month,
         time.day, time.hour, time.minute, time.second, time.milliseconds, reply.status);
}

// Day of the week, 0 = Sunday (Sakamoto's method).
uint16_t dayOfWeek(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return static_cast<uint16_t>(
      (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7);
}

int runClock(const ServerAddress& server, const std::vector<const char*>& args) {
  if (!args.empty()) return kExitUsage;
  RequestRecord reply;
  if (exchangeRecord(server, blankRequest(kCmdGetClock), &reply) != 0) return kExitNoServer;
  printClock("", reply);
  return statusExit(reply);
}

int runSetClock(const ServerAddress& server, const std::vector<const char*>& args) {
  int year, month, day, hour, minute, second;
  char extra;
  if (args.size() != 1 || sscanf(args[0], "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour,
                                 &minute, &second, &extra) != 6)
    return kExitUsage;
  if (month < 1 || month > 12 || year < 1 || year > 65535) return kExitUsage;
  platform::SystemTime time = {static_cast<uint16_t>(year),   static_cast<uint16_t>(month),
                               dayOfWeek(year, month, day),   static_cast<uint16_t>(day),
                               static_cast<uint16_t>(hour),   static_cast<uint16_t>(minute),
                               static_cast<uint16_t>(second), 0};
  RequestRecord request = blankRequest(kCmdSetClock);
  memcpy(request.text, &time, sizeof time);
  RequestRecord reply;
  if (exchangeRecord(server, request, &reply) != 0) return kExitNoServer;
  printClock("server clock now ", reply);
  return statusExit(reply);
}

int runBusinessDate(const ServerAddress& server, const std::vector<const char*>& args) {
  if (!args.empty()) return kExitUsage;
  RequestRecord reply;
  if (exchangeRecord(server, blankRequest(kCmdBusinessDate), &reply) != 0) return kExitNoServer;
  static const char kNone[8] = {0};
  if (memcmp(reply.text, kNone, 8) == 0)
    printf("no business date yet (status %d)\n", reply.status);
  else
    printf("%.8s (status %d)\n", reply.text, reply.status);
  return statusExit(reply);
}

// Bytes up to the first NUL (at most size), with control and non-ASCII bytes as \xHH.
std::string printable(const char* bytes, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && bytes[i] != '\0'; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += static_cast<char>(byte);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

void printRecord(const RequestRecord& reply) {
  printf("command      %d\nsubCommand   %d\nstatus       %d\n", reply.command, reply.subCommand,
         reply.status);
  printf("text         \"%s\"\n", printable(reply.text, sizeof reply.text).c_str());
  printf("byteCount    %d\nrowCount     %d\ncolumnCount  %d\ndataLength   %d\n", reply.byteCount,
         reply.rowCount, reply.columnCount, reply.dataLength);
  printf("tail        ");
  for (size_t i = 0; i < sizeof reply.tail; ++i) printf(" %02X", reply.tail[i]);
  printf("\nconnection   %u\n", reply.connection);
}

int runRaw(const ServerAddress& server, const std::vector<const char*>& args) {
  RequestRecord request = blankRequest(0);
  bool haveCommand = false;
  for (size_t i = 0; i < args.size(); i += 2) {
    const char* option = args[i];
    const char* value = i + 1 < args.size() ? args[i + 1] : nullptr;
    long number = 0;
    if (value == nullptr) return kExitUsage;
    if (strcmp(option, "--text") == 0 && strlen(value) < sizeof request.text) {
      strcpy(request.text, value);
    } else if (strcmp(option, "--aux-name") == 0 && strlen(value) < kAuxNameSpan) {
      strcpy(reinterpret_cast<char*>(request.tail), value);
    } else if (!parseInt(value, -2147483647L - 1, 2147483647L, &number)) {
      return kExitUsage;
    } else if (strcmp(option, "--command") == 0 && number >= -32768 && number <= 32767) {
      request.command = static_cast<int16_t>(number);
      haveCommand = true;
    } else if (strcmp(option, "--sub") == 0 && number >= -32768 && number <= 32767) {
      request.subCommand = static_cast<int16_t>(number);
    } else if (strcmp(option, "--byte-count") == 0) {
      request.byteCount = static_cast<int32_t>(number);
    } else if (strcmp(option, "--row-count") == 0) {
      request.rowCount = static_cast<int32_t>(number);
    } else {
      return kExitUsage;
    }
  }
  if (!haveCommand) return kExitUsage;
  RequestRecord reply;
  if (exchangeRecord(server, request, &reply) != 0) return kExitNoServer;
  printRecord(reply);
  return statusExit(reply);
}

}  // namespace

const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> table = {
      {"clock", "", "print the server's clock (command 401)", runClock},
      {"setclock", "\"YYYY-MM-DD HH:MM:SS\"", "set the server's clock (command 402)", runSetClock},
      {"bizdate", "", "print the current business date (command 405)", runBusinessDate},
      {"raw", "--command N [--sub N] [--text T] [--byte-count N] [--row-count N] [--aux-name T]",
       "send any record and print every field of the reply", runRaw},
  };
  return table;
}
