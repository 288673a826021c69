// Host commands served in the service's listener: clock (401), setclock (402), bizdate (405),
// raw (any record), and the sub-commands of 141: ls, rm, mv, errlog, vort, next.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/file.h"
#include "tools/hotelcli/args.h"
#include "tools/hotelcli/commands.h"
#include "tools/hotelcli/output.h"
#include "tools/hotelcli/text.h"

namespace {

std::string clockText(const RequestRecord& reply) {
  platform::SystemTime time;
  // The reply's text field holds a raw platform::SystemTime, which is copied out whole instead of
  // being parsed as text.
  memcpy(&time, reply.text, sizeof time);
  char text[64];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", time.year, time.month, time.day,
           time.hour, time.minute, time.second, time.milliseconds);
  return text;
}

int printClock(const Context& context, const char* label, const RequestRecord& reply) {
  if (context.json) {
    Output out;
    // JSON output carries every reply field plus the formatted time; plain output prints only the
    // time and the status.
    out.reply(reply, kShowAll);
    out.text("time", clockText(reply));
    out.print(true);
  } else {
    printf("%s%s (status %d)\n", label, clockText(reply).c_str(), reply.status);
  }
  return statusExit(reply);
}

// Day of the week, 0 = Sunday (Sakamoto's method).
uint16_t dayOfWeek(int year, int month, int day) {
  // One offset per month; month must be 1 to 12, which runSetClock checks before calling here.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as months of the previous year, so that the leap day falls at the
  // end of the counted year.
  if (month < 3) year -= 1;
  return static_cast<uint16_t>(
      (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7);
}

int runClock(const Context& context, const std::vector<const char*>& args) {
  if (!args.empty()) return kExitUsage;
  RequestRecord reply;
  if (exchangeRecord(context.server, blankRequest(kCmdGetClock), &reply) != 0) return kExitNoServer;
  return printClock(context, "", reply);
}

int runSetClock(const Context& context, const std::vector<const char*>& args) {
  int year, month, day, hour, minute, second;
  char extra;
  // The trailing %c makes any text after the seconds raise the count to 7, so only an exact "date
  // time" string passes.
  if (args.size() != 1 || sscanf(args[0], "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour,
                                 &minute, &second, &extra) != 6)
    return kExitUsage;
  // Month is checked because dayOfWeek indexes its table with it; the year must fit the uint16
  // field.
  if (month < 1 || month > 12 || year < 1 || year > 65535) return kExitUsage;
  platform::SystemTime time = {static_cast<uint16_t>(year),   static_cast<uint16_t>(month),
                               dayOfWeek(year, month, day),   static_cast<uint16_t>(day),
                               static_cast<uint16_t>(hour),   static_cast<uint16_t>(minute),
                               static_cast<uint16_t>(second), 0};
  RequestRecord request = blankRequest(kCmdSetClock);
  // The time goes into the text field as raw bytes, in the same layout clockText reads back.
  memcpy(request.text, &time, sizeof time);
  RequestRecord reply;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  return printClock(context, "server clock now ", reply);
}

int runBusinessDate(const Context& context, const std::vector<const char*>& args) {
  if (!args.empty()) return kExitUsage;
  RequestRecord reply;
  if (exchangeRecord(context.server, blankRequest(kCmdBusinessDate), &reply) != 0)
    return kExitNoServer;
  static const char kNone[8] = {0};
  // Eight zero bytes mean that no business date is set; otherwise the first eight bytes are shown
  // as text.
  bool none = memcmp(reply.text, kNone, 8) == 0;
  if (context.json) {
    Output out;
    out.reply(reply, kShowAll);
    out.text("date", none ? "" : std::string(reply.text, 8));
    out.print(true);
  } else if (none) {
    printf("no business date yet (status %d)\n", reply.status);
  } else {
    printf("%.8s (status %d)\n", reply.text, reply.status);
  }
  return statusExit(reply);
}

// Bytes up to the first NUL (at most size), with control and non-ASCII bytes as \xHH.
std::string printable(const char* bytes, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && bytes[i] != '\0'; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    // Backslash is escaped too, so a literal "\x41" in the data cannot be confused with an escaped
    // byte; a newline byte becomes \x0A.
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
  // The tail bytes are shown as hex because they have no named fields.
  for (size_t i = 0; i < sizeof reply.tail; ++i) printf(" %02X", reply.tail[i]);
  printf("\nconnection   %u\n", reply.connection);
}

int runRaw(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  if (!a.parse(args, {"--command", "--sub", "--text", "--byte-count", "--row-count", "--aux-name"},
               {}, 0, 0))
    return kExitUsage;
  long long command = 0, sub = 0, byteCount = 0, rowCount = 0;
  // Only --command is required; the others default to 0, and each must fit its field's signed
  // range.
  if (!parseNumber(a.value("--command"), -32768, 32767, &command) ||
      !parseNumber(a.value("--sub", "0"), -32768, 32767, &sub) ||
      !parseNumber(a.value("--byte-count", "0"), INT32_MIN, INT32_MAX, &byteCount) ||
      !parseNumber(a.value("--row-count", "0"), INT32_MIN, INT32_MAX, &rowCount))
    return kExitUsage;
  RequestRecord request = blankRequest(static_cast<int16_t>(command), static_cast<int16_t>(sub));
  request.byteCount = static_cast<int32_t>(byteCount);
  request.rowCount = static_cast<int32_t>(rowCount);
  if (!wireText(a.value("--text", ""), request.text, sizeof request.text, "--text") ||
      !wireText(a.value("--aux-name", ""), longAuxName(&request), kAuxNameSpan, "--aux-name"))
    return kExitUsage;
  RequestRecord reply;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  if (context.json) {
    Output out;
    out.reply(reply, kShowAll);
    std::string tail;
    for (uint8_t byte : reply.tail)
      tail += "0123456789ABCDEF"[byte >> 4], tail += "0123456789ABCDEF"[byte & 15];
    out.text("tail", tail);
    out.print(true);
  } else {
    printRecord(reply);
  }
  return statusExit(reply);
}

// The listing's names run together with no separator. They are split only when exactly one
// way of cutting the text into rowCount names that each match the pattern exists; names are
// cut at character boundaries only.
bool splitNames(const std::string& text, int count, const std::string& pattern,
                std::vector<std::string>* names) {
  // Character starts, followed by the end offset, become the only places where a cut may fall, so
  // a two-byte character is never split.
  std::vector<size_t> starts;  // character starts, then the end
  for (size_t i = 0; i < text.size(); ++i) {
    starts.push_back(i);
    unsigned char byte = static_cast<unsigned char>(text[i]);
    // A byte from 0x81 to 0xFE followed by another byte starts a two-byte character; a final lone
    // lead byte counts as one character.
    if (byte >= 0x81 && byte <= 0xFE && i + 1 < text.size()) ++i;
  }
  starts.push_back(text.size());
  size_t n = starts.size();
  // n is the character count plus one, so count cannot exceed what the checks allow even before
  // any matching.
  if (count <= 0 || static_cast<size_t>(count) >= n + 1) return false;
  std::vector<std::vector<char>> match(n, std::vector<char>(n, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      match[i][j] = platform::wildcardMatch(pattern.c_str(),
                                            text.substr(starts[i], starts[j] - starts[i]).c_str());
  // ways[k][j]: ways (0, 1 or 2 for "more") to cut the first j characters into k names.
  std::vector<std::vector<int>> ways(count + 1, std::vector<int>(n, 0)), from = ways;
  // There is exactly one way to cut zero characters into zero names; every other count builds on
  // this.
  ways[0][0] = 1;
  for (int k = 1; k <= count; ++k)
    for (size_t j = 1; j < n; ++j)
      for (size_t i = 0; i < j; ++i) {
        if (!ways[k - 1][i] || !match[i][j]) continue;
        // Counts are capped at 2 because only "exactly one" matters: with pattern "*", "ABC" into
        // two names gives "A|BC" and "AB|C", so ways reaches 2 and the split is refused.
        ways[k][j] = std::min(2, ways[k][j] + ways[k - 1][i]);
        // from keeps the last cut found, which is the only one whenever the final count is 1.
        from[k][j] = static_cast<int>(i);
      }
  // Zero or several ways both fail, and runList then falls back to showing the raw text.
  if (ways[count][n - 1] != 1) return false;
  names->assign(count, "");
  // Walks back from the end through from, filling names from last to first: "A.DBFB.DBF" with
  // "*.DBF" and count 2 gives a cut at 5, so "A.DBF" and "B.DBF".
  for (size_t k = count, j = n - 1; k > 0; j = from[k][j], --k)
    (*names)[k - 1] = text.substr(starts[from[k][j]], starts[j] - starts[from[k][j]]);
  return true;
}

int runList(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  if (!a.parse(args, {}, {}, 1, 1)) return kExitUsage;
  RequestRecord request = blankRequest(kCmdHost, 402);
  if (!wireText(a[0], request.text, sizeof request.text, "PATTERN")) return kExitUsage;
  // The pattern is taken from the record after wireText, so it is matched in the same form the
  // service received.
  std::string pattern = request.text;
  size_t slash = pattern.find_last_of("\\/");
  // Only the part after the last slash or backslash is matched, since the listing's names carry no
  // folder.
  if (slash != std::string::npos) pattern = pattern.substr(slash + 1);
  RequestRecord reply;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  out.reply(reply, kShowStatus | kShowRowCount | kShowDataLength);
  std::vector<std::string> names;
  if (reply.status == 0 &&
      splitNames(fieldText(reply.text, sizeof reply.text), reply.rowCount, pattern, &names)) {
    out.texts("names", names);
  } else if (reply.status == 0) {
    out.text("text", fieldText(reply.text, sizeof reply.text));  // names that cannot be told apart
  }
  out.print(context.json);
  return statusExit(reply);
}

int runRemove(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  if (!a.parse(args, {}, {}, 1, 1)) return kExitUsage;
  RequestRecord request = blankRequest(kCmdHost, 203);
  if (!wireText(a[0], longAuxName(&request), kAuxNameSpan, "NAME")) return kExitUsage;
  RequestRecord reply;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  out.reply(reply, kShowStatus | kShowText);
  // This command reports success as status 1, not 0, so the exit code is chosen here instead of by
  // statusExit.
  out.text("result", reply.status == 1 ? "deleted" : "not deleted");
  out.print(context.json);
  return reply.status == 1 ? kExitOk : kExitNegativeStatus;
}

int runMove(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  if (!a.parse(args, {}, {}, 2, 2)) return kExitUsage;
  RequestRecord request = blankRequest(kCmdHost, 204);
  // The old name goes into the auxiliary name area and the new name into the text field.
  if (!wireText(a[0], longAuxName(&request), kAuxNameSpan, "OLD") ||
      !wireText(a[1], request.text, sizeof request.text, "NEW"))
    return kExitUsage;
  RequestRecord reply;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  out.reply(reply, kShowStatus);
  out.print(context.json);
  return statusExit(reply);
}

// The positional words joined by blanks.
std::string joined(const Arguments& a) {
  std::string text;
  // Joining with single blanks lets unquoted words form one text; the original spacing between
  // them is lost.
  for (size_t i = 0; i < a.count(); ++i) text += (i > 0 ? " " : "") + a[i];
  return text;
}

int runErrorLog(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  // Up to 1000 words are accepted; whether the joined text fits the text field is checked by
  // wireText.
  if (!a.parse(args, {}, {}, 1, 1000)) return kExitUsage;
  RequestRecord request = blankRequest(kCmdHost, 400);
  if (!wireText(joined(a), request.text, sizeof request.text, "TEXT")) return kExitUsage;
  RequestRecord reply;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  out.reply(reply, kShowStatus);
  out.print(context.json);
  return statusExit(reply);
}

// The service answers once no VORT.EXE runs any more, however long that takes.
int runCompanion(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  if (!a.parse(args, {}, {}, 0, 1000)) return kExitUsage;
  RequestRecord request = blankRequest(kCmdHost, 425);
  request.status = -1;  // stays when the companion could not be started
  if (!wireText(joined(a), request.text, sizeof request.text, "ARGS")) return kExitUsage;
  RequestRecord reply;
  // kWaitForever removes the reply timeout, because the answer comes only when the companion ends.
  if (exchangeRecord(context.server, request, &reply, kWaitForever) != 0) return kExitNoServer;
  Output out;
  out.reply(reply, kShowStatus);
  out.print(context.json);
  return statusExit(reply);
}

// A limit of 0 would reset the counter to 1, so the default is the largest seven-digit number.
int runNext(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  if (!a.parse(args, {"--max"}, {}, 1, 1)) return kExitUsage;
  static const char* const kinds[] = {"id", "ic", "if", "ie"};
  int sub = 0;
  // id, ic, if and ie select sub-commands 1 to 4; any other word leaves sub at 0 and is a usage
  // error.
  for (int i = 0; i < 4; ++i)
    if (a[0] == kinds[i]) sub = i + 1;
  long long limit = 0;
  // The limit must be between 0 and INT32_MAX, and --max is refused for ie.
  if (sub == 0 || !parseNumber(a.value("--max", "9999999"), 0, INT32_MAX, &limit) ||
      (sub == 4 && a.has("--max")))
    return kExitUsage;
  RequestRecord request = blankRequest(kCmdHost, static_cast<int16_t>(sub));
  request.status = -1;  // the service leaves it on any failure
  // The limit travels in byteCount.
  request.byteCount = static_cast<int32_t>(limit);
  RequestRecord reply;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  out.reply(reply, kShowStatus);
  // The drawn number comes back as text in the reply's text field and is shown only when the
  // status is 0.
  if (reply.status == 0) out.text("number", fieldText(reply.text, sizeof reply.text));
  out.print(context.json);
  return statusExit(reply);
}

}  // namespace

std::vector<Subcommand> hostCommands() {
  return {
      {"clock", "", "print the server's clock (command 401)", runClock},
      {"setclock", "\"YYYY-MM-DD HH:MM:SS\"", "set the server's clock (command 402)", runSetClock},
      {"bizdate", "", "print the current business date (command 405)", runBusinessDate},
      {"raw", "--command N [--sub N] [--text T] [--byte-count N] [--row-count N] [--aux-name T]",
       "send any record and print every field of the reply", runRaw},
      {"ls", "PATTERN", "list the data folder by a pattern such as *.DBF (141/402)", runList},
      {"rm", "NAME", "delete a file of the data folder (141/203)", runRemove},
      {"mv", "OLD NEW", "rename a file of the data folder (141/204)", runMove},
      {"errlog", "TEXT", "append a line to the service's error log (141/400)", runErrorLog},
      {"vort", "[ARGS...]", "run the companion program and wait for its end (141/425)",
       runCompanion},
      {"next", "id|ic|if [--max N] | ie", "draw the next number from SYSTEM.DBF (141/1..4)",
       runNext},
  };
}
