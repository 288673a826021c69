// Database requests (command 110): query (101), exec (106), export (103: the result as a DBF
// file streamed after the reply, then the client's acknowledgement), archive (418) and call
// (120: a call from the exchange priced, posted and logged).
#include <cstdio>
#include <cstring>
#include <string>

#include "business/phone_billing.h"
#include "platform/clock.h"
#include "tools/hotelcli/args.h"
#include "tools/hotelcli/commands.h"
#include "tools/hotelcli/local_files.h"
#include "tools/hotelcli/output.h"
#include "tools/hotelcli/received.h"
#include "tools/hotelcli/text.h"

namespace {

// A database request with the SQL of the first argument in text.
bool sqlRequest(const Arguments& a, int16_t subCommand, RequestRecord* request) {
  *request = blankRequest(kCmdDatabase, subCommand);
  // blankRequest resets the whole record before the SQL goes in. False means the SQL could not
  // become GBK or does not fit in text; callers turn that into the usage exit.
  return wireText(a[0], request->text, sizeof request->text, "SQL");
}

// The first-row text cut at its bars: "v1|v2|" gives v1 and v2.
std::vector<std::string> firstRowValues(const std::string& row) {
  std::vector<std::string> values;
  size_t start = 0;
  // Text after the last bar is dropped. "a|b" gives only "a", and a row with no bar gives no
  // values.
  for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
    values.push_back(row.substr(start, bar - start));
  return values;
}

int runQuery(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request, reply;
  if (!a.parse(args, {}, {}, 1, 1) || !sqlRequest(a, 101, &request)) return kExitUsage;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  out.reply(reply, kShowStatus | kShowRowCount | kShowColumnCount | kShowDataLength | kShowText);
  // The first row is shown only when the query succeeded and returned rows.
  if (reply.status >= 0 && reply.rowCount > 0) {
    out.texts("values", firstRowValues(fieldText(reply.text, sizeof reply.text)));
    out.jsonOnlyLast();
  }
  out.print(context.json);
  return statusExit(reply);
}

int runExec(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request, reply;
  if (!a.parse(args, {}, {}, 1, 1) || !sqlRequest(a, 106, &request)) return kExitUsage;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  // Text is shown only on failure, where it holds the diagnostic.
  out.reply(reply, kShowStatus | kShowRowCount | (reply.status < 0 ? kShowText : 0));
  out.print(context.json);
  return statusExit(reply);
}

// On success the reply carries the file's size in byteCount and the file follows; a failed
// query gives one reply with the diagnostic in text.
int runExport(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request, reply;
  // parse alone accepts a missing -o, so it is checked here.
  if (!a.parse(args, {"-o"}, {}, 1, 1) || !a.has("-o") || !sqlRequest(a, 103, &request))
    return kExitUsage;
  Connection connection;
  if (beginExchange(&connection, context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  out.reply(reply, kShowStatus | kShowByteCount | kShowRowCount | kShowColumnCount |
                       (reply.status != 0 ? kShowText : 0));
  // A success that announces no bytes has no file to receive and exits as a cut transfer.
  if (reply.status != 0 || reply.byteCount <= 0) {
    out.print(context.json);
    return reply.status != 0 ? kExitNegativeStatus : kExitNoServer;
  }
  StagedFile target;
  // The target is opened before any byte is read, so a local failure exits 4 before the transfer
  // starts.
  if (target.open(a.value("-o")) != 0) return kExitLocalFile;
  if (receiveIntoFile(&connection, reply.byteCount, &target, a.value("-o")) != 0)
    return kExitNoServer;
  // One zero byte acknowledges the file once all byteCount bytes have arrived.
  const char ack = 0;
  connection.sendAll(&ack, 1);
  // A transfer cut short returns above, so only a complete file reaches commit.
  if (target.commit(0, 0) != 0) return kExitLocalFile;
  out.local("file", a.value("-o"));
  out.print(context.json);
  return kExitOk;
}

// Records of SOURCE dated up to the cut-off move into ARCHIVE (created when missing).
int runArchive(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request = blankRequest(kCmdDatabase, 418), reply;
  // --cutoff is required. SOURCE goes in auxName, ARCHIVE in text and the cut-off in auxDate, each
  // limited by its own field size.
  if (!a.parse(args, {"--cutoff"}, {}, 2, 2) || !a.has("--cutoff") ||
      !wireText(a[0], request.auxName, sizeof request.auxName, "SOURCE") ||
      !wireText(a[1], request.text, sizeof request.text, "ARCHIVE") ||
      !wireText(a.value("--cutoff"), request.auxDate, sizeof request.auxDate, "--cutoff"))
    return kExitUsage;
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  out.reply(reply, kShowStatus | kShowRowCount | kShowText);
  out.print(context.json);
  return statusExit(reply);
}

// The values of "INSERT INTO T (...) VALUES (v1,'v2',...)", quotes removed.
std::vector<std::string> insertValues(const std::string& statement) {
  std::vector<std::string> values;
  // Only the exact text "VALUES (" with one space is found; otherwise the list is empty.
  size_t at = statement.find("VALUES (");
  if (at == std::string::npos) return values;
  std::string value;
  bool quoted = false;
  for (size_t i = at + 8; i < statement.size(); ++i) {
    char c = statement[i];
    // Quotes are dropped and only switch the quoted state, so commas and parentheses inside quotes
    // stay. "VALUES (1,'a,b')" gives "1" and "a,b".
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ')')) {
      values.push_back(value);
      value.clear();
      // The first unquoted ")" ends the list, and anything after it is ignored.
      if (c == ')') break;
    } else {
      value += c;
    }
  }
  return values;
}

bool fillCallRecord(const Arguments& a, CallRecord* call) {
  // Zeroed first, so every field not set below, such as dhs for a long extension, stays zero.
  memset(call, 0, sizeof *call);
  long long seconds = 0, num = 0;
  // value returns null for a missing --seconds, and parseNumber refuses null, so --seconds is
  // required too. --num defaults to 0 and may be negative.
  if (!a.has("--ext") || !a.has("--dialled") ||
      !parseNumber(a.value("--seconds"), 0, INT32_MAX, &seconds) ||
      !parseNumber(a.value("--num", "0"), INT32_MIN, INT32_MAX, &num))
    return false;
  platform::SystemTime now;
  platform::getLocalTime(&now);
  char date[32], time[32];
  // The defaults are the local time now. For 2026-01-15 09:05:03 they are "26/01/15" and
  // "09:05:03", each 8 characters.
  snprintf(date, sizeof date, "%02u/%02u/%02u", now.year % 100u, now.month, now.day);
  snprintf(time, sizeof time, "%02u:%02u:%02u", now.hour, now.minute, now.second);
  std::string callDate = a.value("--date", date), callTime = a.value("--time", time);
  std::string ext = a.value("--ext");
  bool byDhl = a.has("--by-dhl");
  // A given date or time must be exactly 8 bytes. An extension longer than 4 bytes is allowed only
  // with --by-dhl.
  if (callDate.size() != 8 || callTime.size() != 8 || (!byDhl && ext.size() > 4)) return false;
  call->num = static_cast<int32_t>(num);
  call->seconds = static_cast<int32_t>(seconds);
  call->byDhl = byDhl ? '1' : '0';
  memcpy(call->callDate, callDate.data(), 8);
  memcpy(call->callTime, callTime.data(), 8);
  // The band time is the same as the call time.
  memcpy(call->bandTime, callTime.data(), 8);
  // The extension always goes into dhl. It also goes into dhs when it is at most 4 bytes; a longer
  // one skips dhs through the short-circuit.
  return wireText(a.value("--dialled"), call->dialled, sizeof call->dialled, "--dialled") &&
         wireText(ext, call->dhl, sizeof call->dhl, "--ext") &&
         (ext.size() > 4 || wireText(ext, call->dhs, sizeof call->dhs, "--ext"));
}

// The reply's text holds the call log INSERT; its XFJE value is the charge.
int runCall(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  CallRecord call;
  if (!a.parse(args, {"--ext", "--dialled", "--seconds", "--date", "--time", "--num"}, {"--by-dhl"},
               0, 0) ||
      !fillCallRecord(a, &call))
    return kExitUsage;
  RequestRecord request = blankRequest(kCmdDatabase, 120), reply;
  // The call record's bytes are carried in text as they are.
  memcpy(request.text, &call, sizeof call);
  if (exchangeRecord(context.server, request, &reply) != 0) return kExitNoServer;
  Output out;
  std::string text = fieldText(reply.text, sizeof reply.text);
  std::vector<std::string> values = insertValues(text);
  // At least 12 values are required, so every index below, up to 11, exists.
  bool logged = reply.status == 0 && text.rfind("INSERT INTO DHFKU", 0) == 0 && values.size() >= 12;
  out.reply(reply, kShowStatus | kShowRowCount | (logged ? 0 : kShowText));
  if (logged) {
    static const struct {
      const char* key;
      size_t index;
    } kLogged[] = {{"charge", 7}, {"booking", 10}, {"user", 5}, {"type", 11}, {"note", 9}};
    for (const auto& item : kLogged) {
      std::string value = values[item.index];
      // Trailing blanks are trimmed. An all-blank value gives npos + 1 = 0 and becomes empty.
      value.erase(value.find_last_not_of(' ') + 1);
      out.text(item.key, value);
    }
  }
  out.print(context.json);
  return statusExit(reply);
}

}  // namespace

// Each usage string lists the options that the matching runner's parse accepts.
std::vector<Subcommand> databaseCommands() {
  return {
      {"query", "SQL", "run a query: status, counts and the first row (110/101)", runQuery},
      {"exec", "SQL", "run a statement: status and rows affected (110/106)", runExec},
      {"export", "SQL -o FILE", "export a query's result as a DBF table file (110/103)", runExport},
      {"archive", "SOURCE ARCHIVE --cutoff YYYYMMDD",
       "move SOURCE's records dated up to the cut-off into ARCHIVE (110/418)", runArchive},
      {"call",
       "--ext E --dialled N --seconds S [--date YY/MM/DD --time HH:MM:SS] [--by-dhl] [--num N]",
       "price and log a call from an extension and print the charge (110/120)", runCall},
  };
}
