// Business operations (command 110): batch (417: go-ahead reply, the batch text, final
// reply), summary (416), audit (500), basetables (401) and guests (415). The last four send
// files after a first reply: each a 132-byte header and the bytes, then a final reply.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "tools/hotelcli/args.h"
#include "tools/hotelcli/commands.h"
#include "tools/hotelcli/local_files.h"
#include "tools/hotelcli/output.h"
#include "tools/hotelcli/received.h"
#include "tools/hotelcli/text.h"

namespace {

// Exit status for the final reply after a file: 0 when the whole file went, a negative status
// (-2: the file could not be opened), or the number of bytes the service could not send.
int fileSendExit(const RequestRecord& reply) {
  if (reply.status < 0) return kExitNegativeStatus;
  return reply.status == 0 ? kExitOk : kExitNoServer;
}

// The local file for a received file: the -o path, or the name the service gave it.
std::string localTarget(const Arguments& a, const std::string& fallback) {
  return a.value("-o", fallback.c_str());
}

int runBatch(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request = blankRequest(kCmdDatabase, 417), reply;
  long long mode = 0;
  if (!a.parse(args, {"--mode"}, {}, 1, 1) ||
      !parseNumber(a.value("--mode", "0"), 0, 999999, &mode))
    return kExitUsage;
  snprintf(request.text, sizeof request.text, "%lld", mode);
  FILE* file = fopen(a[0].c_str(), "rb");
  std::string batch;
  char piece[65536];
  for (size_t got; file != nullptr && (got = fread(piece, 1, sizeof piece, file)) > 0;)
    batch.append(piece, got);
  if (file == nullptr || ferror(file) || batch.size() > INT32_MAX) {
    fprintf(stderr, "hotelcli: cannot read %s\n", a[0].c_str());
    if (file != nullptr) fclose(file);
    return kExitLocalFile;
  }
  fclose(file);
  std::string gbk;
  if (argumentToGbk(batch.c_str(), &gbk) != 0 || gbk.size() > INT32_MAX) {
    fprintf(stderr, "hotelcli: %s holds a character that GBK lacks\n", a[0].c_str());
    return kExitUsage;
  }
  if (batch.find('\0') != std::string::npos) gbk = batch;  // binary: sent as it is
  request.byteCount = static_cast<int32_t>(gbk.size());
  Connection connection;
  if (beginExchange(&connection, context.server, request, &reply) != 0) return kExitNoServer;
  if (reply.status == 0) {  // the go-ahead; without one the service has answered already
    if (connection.sendAll(gbk.data(), gbk.size()) != 0 ||
        connection.readReply(&reply, kReplyWaitMs) != 0)
      return kExitNoServer;
  }
  Output out;
  out.reply(reply, kShowStatus | kShowByteCount | kShowRowCount | kShowText);
  const char* outcome = reply.byteCount == -100 ? "stopped by a guard"
                        : reply.byteCount > 0   ? "upload incomplete"
                        : reply.status < 0      ? "failed"
                                                : "done";
  out.local("outcome", outcome);
  out.print(context.json);
  if (reply.status < 0 || reply.byteCount == -100) return kExitNegativeStatus;
  return reply.byteCount > 0 ? kExitNoServer : kExitOk;
}

// The non-blank fields of a table's first record as "NAME value" lines.
std::vector<std::string> filledFields(const DbfContents& table) {
  std::vector<std::string> lines;
  if (table.rows.empty()) return lines;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    std::string value = table.rows[0][c];
    if (value.find_first_not_of(' ') == std::string::npos) continue;
    std::string name = table.columns[c];
    name.resize(name.size() < 10 ? 10 : name.size(), ' ');
    lines.push_back(name + " " + value);
  }
  return lines;
}

bool isDate(const std::string& text) {
  return text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Without --commit a preview: the day's row comes back as a one-record table file.
int runSummary(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request = blankRequest(kCmdDatabase, 416), first, reply;
  if (!a.parse(args, {"--commit", "-o"}, {}, 1, 1) || !isDate(a[0])) return kExitUsage;
  memcpy(request.text, a[0].data(), 8);
  std::string local = localTarget(a, a[0] + ".DBF");
  std::string headerName = safeLocalName(local).size() <= 12 ? safeLocalName(local) : "HZ.DBF";
  if (!wireText(headerName, request.auxName, sizeof request.auxName, "-o") ||
      (a.has("--commit") && (strlen(a.value("--commit")) == 0 ||
                             !wireText(a.value("--commit"), request.auxText, 4, "--commit"))))
    return kExitUsage;
  Connection connection;
  if (beginExchange(&connection, context.server, request, &first) != 0) return kExitNoServer;
  Output out;
  if (first.status <= 0) {  // a commit, or a refusal: one reply
    out.reply(first, kShowStatus | (first.status < 0 ? kShowText : 0));
    out.print(context.json);
    return statusExit(first);
  }
  std::vector<ReceivedFile> files;
  if (receiveFilesUntilReply(&connection, request, -1, &files, &reply) != 0) return kExitNoServer;
  out.reply(reply, kShowStatus);
  Output firstReply;
  firstReply.reply(first, 0);
  out.nested("first", firstReply);
  out.jsonOnlyLast();
  DbfContents table;
  if (!files.empty() && readDbf(files[0].bytes, &table) == 0) {
    if (writeLocalFile(local, files[0].bytes) != 0) return kExitLocalFile;
    out.local("file", local);
    out.texts("fields", filledFields(table));
    out.table("rows", table.columns, table.rows);
    out.jsonOnlyLast();
  }
  out.print(context.json);
  return fileSendExit(reply);
}

int runAudit(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request = blankRequest(kCmdDatabase, 500), first, reply;
  if (!a.parse(args, {"-o"}, {}, 0, 0)) return kExitUsage;
  std::string name = a.has("-o") ? safeLocalName(a.value("-o")) : "SJHC.DBF";
  if (!wireText(name, longAuxName(&request), kAuxNameSpan, "-o")) return kExitUsage;
  Connection connection;
  if (beginExchange(&connection, context.server, request, &first) != 0) return kExitNoServer;
  Output out;
  if (first.status == 0) {  // the audit could not start: no report
    out.reply(first, kShowStatus);
    out.local("outcome", "the audit did not run");
    out.print(context.json);
    return kExitNegativeStatus;
  }
  std::vector<ReceivedFile> files;
  if (receiveFilesUntilReply(&connection, request, -1, &files, &reply) != 0) return kExitNoServer;
  out.reply(reply, kShowStatus);
  DbfContents report;
  if (files.empty() || readDbf(files[0].bytes, &report) != 0) {
    out.print(context.json);
    return reply.status == 0 ? kExitNoServer : fileSendExit(reply);
  }
  if (a.has("-o")) {
    if (writeLocalFile(a.value("-o"), files[0].bytes) != 0) return kExitLocalFile;
    out.local("file", a.value("-o"));
  }
  out.number("findings", static_cast<long long>(report.rows.size()));
  out.table("rows", report.columns, report.rows);
  out.print(context.json);
  return fileSendExit(reply);
}

// The first reply (status 5) carries the server's clock and, at text + 200, the hotel name;
// five tables follow.
int runBaseTables(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request = blankRequest(kCmdDatabase, 401), first, reply;
  if (!a.parse(args, {"--hotel", "-d"}, {}, 0, 0) ||
      !wireText(a.value("--hotel", ""), request.text, sizeof request.text, "--hotel"))
    return kExitUsage;
  std::string folder = a.value("-d", ".");
  Connection connection;
  if (beginExchange(&connection, context.server, request, &first) != 0) return kExitNoServer;
  Output out;
  if (first.status != 5) {
    out.reply(first, kShowStatus | (first.status < 0 ? kShowText : 0));
    out.print(context.json);
    return first.status < 0 ? kExitNegativeStatus : kExitNoServer;
  }
  std::vector<ReceivedFile> files;
  int received = receiveFilesUntilReply(&connection, request, -1, &files, &reply);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::vector<std::string> written;
  for (const ReceivedFile& file : files) {
    std::string name = safeLocalName(forTerminal(file.name));
    if (name.empty()) return kExitLocalFile;
    if (writeLocalFile(folder + "/" + name, file.bytes) != 0) return kExitLocalFile;
    written.push_back(file.name + " " + std::to_string(file.bytes.size()));
  }
  if (received != 0) return kExitNoServer;
  platform::SystemTime time;
  memcpy(&time, first.text, sizeof time);
  char clock[64];
  snprintf(clock, sizeof clock, "%04u-%02u-%02u %02u:%02u:%02u", time.year, time.month, time.day,
           time.hour, time.minute, time.second);
  out.reply(reply, kShowStatus);
  Output firstReply;
  firstReply.reply(first, kShowRowCount | kShowColumnCount | kShowDataLength);
  out.nested("first", firstReply);
  out.local("time", clock);
  out.text("hotel", fieldText(first.text + 200, sizeof first.text - 200));
  out.texts("files", written);
  out.print(context.json);
  if (reply.status == 5) return kExitNoServer;  // the package stopped part-way
  return fileSendExit(reply);
}

// The lines of the guest text file without their NUL and CR LF.
std::vector<std::string> guestLines(const std::string& bytes, int lineLength) {
  std::vector<std::string> lines;
  for (size_t at = 0; lineLength > 3 && at + lineLength <= bytes.size(); at += lineLength)
    lines.push_back(bytes.substr(at, lineLength - 3));
  return lines;
}

// The first reply (status 1) announces rowCount lines of dataLength bytes each.
int runGuests(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request = blankRequest(kCmdDatabase, 415), first, reply;
  if (!a.parse(args, {"-o"}, {}, 1, 1) || !wireText(a[0], request.text, sizeof request.text, "SQL"))
    return kExitUsage;
  std::string local = localTarget(a, "GA.TXT");
  if (!wireText(safeLocalName(local), longAuxName(&request), kAuxNameSpan, "-o"))
    return kExitUsage;
  Connection connection;
  if (beginExchange(&connection, context.server, request, &first) != 0) return kExitNoServer;
  Output out;
  if (first.status == 0) {  // no rows: no file
    out.reply(first, kShowStatus | kShowRowCount);
    out.print(context.json);
    return kExitOk;
  }
  // After a failure the service still tries to send what text names (nothing, or the raw
  // export): read it past, sized as a table.
  int64_t size = first.status == 1 ? static_cast<int64_t>(first.rowCount) * first.dataLength : -1;
  std::vector<ReceivedFile> files;
  if (receiveFilesUntilReply(&connection, request, size, &files, &reply) != 0) return kExitNoServer;
  if (first.status != 1) {
    out.reply(first, kShowStatus | kShowText);
    out.print(context.json);
    return kExitNegativeStatus;
  }
  out.reply(reply, kShowStatus);
  Output firstReply;
  firstReply.reply(first, kShowRowCount | kShowDataLength);
  out.nested("first", firstReply);
  if (!files.empty()) {
    if (writeLocalFile(local, files[0].bytes) != 0) return kExitLocalFile;
    out.local("file", local);
    out.texts("lines", guestLines(files[0].bytes, first.dataLength));
    out.jsonOnlyLast();
  }
  out.print(context.json);
  return fileSendExit(reply);
}

}  // namespace

std::vector<Subcommand> businessCommands() {
  return {
      {"batch", "FILE [--mode 3]",
       "upload a file of SQL lines and run them with their guards (110/417)", runBatch},
      {"summary", "YYYYMMDD [--commit CODE] [-o FILE]",
       "preview the day's summary row as a table file, or commit it (110/416)", runSummary},
      {"audit", "[-o FILE]", "run the consistency audit and print its report (110/500)", runAudit},
      {"basetables", "[--hotel NAME] [-d DIR]",
       "fetch the clock, the hotel name and the five base tables into DIR (110/401)",
       runBaseTables},
      {"guests", "SQL [-o FILE]", "export a query's rows as the guest text file (110/415)",
       runGuests},
  };
}
