// Whole-file transfers: upload (201: go-ahead reply, the bytes, final reply) and download
// (131: reply, the bytes, the client's acknowledgement). Files keep their times both ways;
// a download replaces the local file only once it has arrived whole.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tools/hotelcli/args.h"
#include "tools/hotelcli/commands.h"
#include "tools/hotelcli/local_files.h"
#include "tools/hotelcli/output.h"
#include "tools/hotelcli/received.h"
#include "tools/hotelcli/text.h"

namespace {

// Splits the 64-bit time into its low and high 32-bit halves for the record; fromWire joins them
// back.
WireFileTime toWire(platform::FileTime t) {
  return WireFileTime{static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32)};
}

platform::FileTime fromWire(const WireFileTime& t) {
  return (static_cast<uint64_t>(t.high) << 32) | t.low;
}

bool parseMode(const Arguments& a, int16_t* mode) {
  long long value = 0;
  // A missing --mode yields 0; values outside the int16 range are a usage error.
  if (!parseNumber(a.value("--mode", "0"), -32768, 32767, &value)) return false;
  *mode = static_cast<int16_t>(value);
  return true;
}

// Sends the open file's size bytes; 0 or -1.
int streamFile(Connection* connection, FILE* file, int64_t size, const std::string& label) {
  std::unique_ptr<char[]> buffer(new char[256 * 1024]);
  Progress progress(label, size);
  while (size > 0) {
    size_t want = size < 256 * 1024 ? static_cast<size_t>(size) : 256 * 1024;
    size_t got = fread(buffer.get(), 1, want, file);
    // A short read (the file shrank) or a failed send leaves size above zero, which turns into -1.
    if (got == 0 || connection->sendAll(buffer.get(), got) != 0) break;
    size -= got;
    progress.advance(got);
  }
  progress.finish();
  return size == 0 ? 0 : -1;
}

int runUpload(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request = blankRequest(kCmdUpload);
  if (!a.parse(args, {"--mode"}, {}, 2, 2) || !parseMode(a, &request.subCommand) ||
      !wireText(a[1], request.text, sizeof request.text, "NAME"))
    return kExitUsage;
  FILE* file = fopen(a[0].c_str(), "rb");
  platform::FileTime creation = 0, access = 0, write = 0;
  int64_t size = -1;
  // The size comes from seeking to the end; the position is then rewound to the start below before
  // the bytes are streamed.
  if (file != nullptr && fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
  if (file == nullptr || size < 0 || size > INT32_MAX || fseeko(file, 0, SEEK_SET) != 0 ||
      readFileTimes(a[0], &creation, &access, &write) != 0) {
    fprintf(stderr, "hotelcli: cannot read %s%s\n", a[0].c_str(),
            size > INT32_MAX ? " (files are limited to 2 GB)" : "");
    if (file != nullptr) fclose(file);
    return kExitLocalFile;
  }
  // The closer is created only after the checks, because the error path above closes the file by
  // hand.
  std::unique_ptr<FILE, int (*)(FILE*)> closer(file, fclose);
  request.byteCount = static_cast<int32_t>(size);
  request.creationTime = toWire(creation);
  request.lastAccessTime = toWire(access);
  request.lastWriteTime = toWire(write);

  Connection connection;
  RequestRecord first, reply;
  // The connection is left open so the file bytes can follow the go-ahead on the same socket.
  if (beginExchange(&connection, context.server, request, &first) != 0) return kExitNoServer;
  Output out;
  if (first.status != 0) {  // the file could not be created: no go-ahead
    out.reply(first, kShowStatus);
    out.print(context.json);
    return kExitNegativeStatus;
  }
  int streamed = streamFile(&connection, file, size, a[0]);
  // The final reply is read even when streaming failed, so that the service's own status is still
  // reported.
  if (connection.readReply(&reply, kReplyWaitMs) != 0) return kExitNoServer;
  out.reply(reply, kShowStatus | kShowByteCount);
  Output firstReply;
  firstReply.reply(first, 0);
  out.nested("first", firstReply);
  out.jsonOnlyLast();
  out.number("sent", size);
  out.print(context.json);
  if (reply.status < 0) return kExitNegativeStatus;
  // A negative status wins; otherwise success needs both the whole file streamed and a byteCount
  // of 0 in the final reply.
  return streamed == 0 && reply.byteCount == 0 ? kExitOk : kExitNoServer;
}

// Mode 202 asks for the file only when its last-write time differs from the local copy's.
int runDownload(const Context& context, const std::vector<const char*>& args) {
  Arguments a;
  RequestRecord request = blankRequest(kCmdDownload);
  if (!a.parse(args, {"-o", "--mode"}, {"--if-changed"}, 1, 1) ||
      !parseMode(a, &request.subCommand) || (a.has("--mode") && a.has("--if-changed")) ||
      !wireText(a[0], request.text, sizeof request.text, "NAME"))
    return kExitUsage;
  // Without -o, the local name is the last component of NAME; "." or ".." yields an empty name,
  // which is rejected below.
  std::string local = a.value("-o", safeLocalName(a[0]).c_str());
  if (local.empty()) return kExitUsage;
  platform::FileTime creation = 0, access = 0, write = 0;
  // The conditional mode is used only when the local file's times can be read; without a local
  // copy this becomes a plain download.
  if (a.has("--if-changed") && readFileTimes(local, &creation, &access, &write) == 0) {
    request.subCommand = 202;
    request.clientWriteTime = toWire(write);
  }

  Connection connection;
  if (connection.open(context.server) != 0 || connection.sendAll(&request, sizeof request) != 0)
    return kExitNoServer;
  Output out;
  StagedFile target;
  // When a byte arrives instead of a close, it stays buffered, so readReply still sees the whole
  // reply.
  if (connection.closedByPeer(kReplyWaitMs)) {  // the service sends no reply for an empty file
    if (target.open(local) != 0 || target.commit(0, 0) != 0) return kExitLocalFile;
    out.local("result", "empty file");
    out.local("file", local);
    out.print(context.json);
    return kExitOk;
  }
  RequestRecord reply;
  if (connection.readReply(&reply, kReplyWaitMs) != 0) return kExitNoServer;
  out.reply(reply, kShowStatus | kShowByteCount);
  // A zero status with no bytes to follow is the service's answer that the file is unchanged.
  if (reply.status != 0 || reply.byteCount <= 0) {
    if (reply.status == 0) out.local("result", "unchanged");
    out.print(context.json);
    return statusExit(reply);
  }
  // Bytes go to a .part file; if anything fails before commit, StagedFile's destructor deletes it
  // and the old local file stays as it was.
  if (target.open(local) != 0) return kExitLocalFile;
  int received = receiveIntoFile(&connection, reply.byteCount, &target, local);
  if (received != 0) return kExitNoServer;
  const char ack = 0;
  connection.sendAll(&ack, 1);  // the acknowledgement; its content does not matter
  // The commit applies the server's access and write times to the staged file before renaming it
  // over the target.
  if (target.commit(fromWire(reply.lastAccessTime), fromWire(reply.lastWriteTime)) != 0)
    return kExitLocalFile;
  out.local("result", "received");
  out.local("file", local);
  out.print(context.json);
  return kExitOk;
}

}  // namespace

std::vector<Subcommand> fileCommands() {
  return {
      {"upload", "LOCAL NAME [--mode N]",
       "upload a local file under NAME, with its times (201; mode 210/211: picture folders)",
       runUpload},
      {"download", "NAME [-o LOCAL] [--if-changed | --mode N]",
       "download a file, with its times; --if-changed skips an unchanged local copy (131)",
       runDownload},
  };
}
