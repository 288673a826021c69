/*
 * Moves whole files between a request connection and disk. uploadWorker and downloadWorker take a
 * heap record, derive the path from its text and subCommand, and exchange reply records around a
 * raw body streamed in kTransferChunk pieces. They end in finish, which closes the connection and
 * deletes the record, so nothing may touch the record afterwards. sendFileAfterReply uses the same
 * body sender after a caller's own reply, prefixed by a FileHeader.
 */
#include "files/transfer.h"

#include <cstring>
#include <memory>

#include "files/path_builder.h"
#include "platform/file.h"
#include "service/transport.h"

namespace {

platform::FileTime fromWire(const WireFileTime& t) {
  // The high half is shifted up and the low half ORed in: high 1 and low 5 give 0x100000005.
  return (static_cast<uint64_t>(t.high) << 32) | t.low;
}

WireFileTime toWire(platform::FileTime t) {
  // This is the inverse of fromWire: the low 32 bits go first, then the high 32 bits.
  return WireFileTime{static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32)};
}

bool sameTime(const WireFileTime& a, const WireFileTime& b) {
  return a.low == b.low && a.high == b.high;
}

// Receives the announced bytes into the file until they are all there, the client falls
// silent or closes, or a write fails. byteCount ends as the number of bytes missing (negative
// when the client sent more than announced in its last chunk).
void receiveIntoFile(RequestRecord* rec, uint32_t connection, platform::FileHandle file) {
  std::unique_ptr<char[]> buffer(new char[kTransferChunk]);
  while (rec->byteCount > 0) {
    int got = receiveBlock(connection, buffer.get(), kTransferChunk, clientWaitMs());
    // A timeout or a closed connection returns with byteCount still positive, which the final
    // reply carries back to the client.
    if (got <= 0) return;
    uint32_t written = 0;
    // A partial write counts as a failure, so byteCount never drops for bytes that did not reach
    // the file.
    if (!platform::fileWrite(file, buffer.get(), got, &written) ||
        written != static_cast<uint32_t>(got)) {
      return;
    }
    rec->byteCount -= got;
  }
}

// Sends *remaining bytes of the open file, counting them down; stops at a failed read or send.
void sendFileBody(int32_t* remaining, uint32_t connection, platform::FileHandle file) {
  std::unique_ptr<char[]> buffer(new char[kTransferChunk]);
  while (*remaining > 0) {
    // The smaller of remaining and the chunk size. A 10000-byte file goes out as 8192 bytes, then
    // 1808.
    uint32_t want = *remaining < kTransferChunk ? *remaining : kTransferChunk;
    uint32_t got = 0;
    // A zero-byte read means the file ended early, for example after it shrank. Stopping here
    // avoids spinning forever and leaves remaining positive.
    if (!platform::fileRead(file, buffer.get(), want, &got) || got == 0) return;
    if (!sendBlock(connection, buffer.get(), static_cast<int>(got))) return;
    *remaining -= static_cast<int32_t>(got);
  }
}

void finish(RequestRecord* rec, uint32_t connection) {
  closeConnection(connection);
  delete rec;
}

}  // namespace

void uploadWorker(void* argument) {
  RequestRecord* rec = static_cast<RequestRecord*>(argument);
  uint32_t connection = rec->connection;
  // This status stands if the file cannot be created, and the final reply reports it.
  rec->status = kStatusNoFile;
  char name[sizeof rec->text + 1];
  copyBounded(name, sizeof name, rec->text, sizeof rec->text);
  char path[kPathSize];
  // subCommand doubles as the path mode, so 210 and 211 upload into the picture folders.
  buildPath(name, path, rec->subCommand);
  platform::FileHandle file =
      platform::fileOpen(path, platform::kAccessWrite, 0, platform::kCreateAlways);
  if (file != platform::kInvalidFile) {
    rec->status = kStatusDone;
    // The first reply tells the client to start sending. The body is read only if that reply went
    // out.
    if (sendReply(connection, rec)) receiveIntoFile(rec, connection, file);
    // The times from the request are applied even after a cut-short body.
    platform::fileSetTimes(file, fromWire(rec->creationTime), fromWire(rec->lastAccessTime),
                           fromWire(rec->lastWriteTime));
    platform::fileClose(file);
  }
  // The second reply goes out on every path and reports the status and the bytes still missing.
  sendReply(connection, rec);
  finish(rec, connection);
}

void downloadWorker(void* argument) {
  RequestRecord* rec = static_cast<RequestRecord*>(argument);
  uint32_t connection = rec->connection;
  rec->status = kStatusNoFile;
  // Stays true for every sub-command other than 202, so the file is always sent for those.
  bool changed = true;
  char name[sizeof rec->text + 1];
  copyBounded(name, sizeof name, rec->text, sizeof rec->text);
  char path[kPathSize];
  buildPath(name, path, rec->subCommand);
  platform::FileHandle file =
      platform::fileOpen(path, platform::kAccessRead, platform::kShareRead | platform::kShareWrite,
                         platform::kOpenExisting);
  if (file != platform::kInvalidFile) {
    platform::FileTime creation = 0, access = 0, write = 0;
    platform::fileGetTimes(file, &creation, &access, &write);
    rec->creationTime = toWire(creation);
    rec->lastAccessTime = toWire(access);
    rec->lastWriteTime = toWire(write);
    // For 202, an equal last-write time means the client's copy is current. byteCount then keeps
    // the value the request brought.
    if (rec->subCommand == 202) changed = !sameTime(rec->lastWriteTime, rec->clientWriteTime);
    if (changed) rec->byteCount = static_cast<int32_t>(platform::fileSize(file));
    rec->status = kStatusDone;
    if (rec->byteCount > 0 && sendReply(connection, rec)) {
      int32_t remaining = rec->byteCount;
      sendFileBody(&remaining, connection, file);
      rec->byteCount = remaining;
      // The client's acknowledgement is awaited only after the full body, and its contents are
      // ignored.
      if (remaining == 0) {
        char ack[kTransferChunk];
        receiveBlock(connection, ack, sizeof ack, clientWaitMs());
      }
    }
    platform::fileClose(file);
    // ".tmp" files are deleted once sent, whether or not the send completed.
    if (strstr(path, ".tmp") != nullptr) platform::fileDelete(path);
  }
  // A missing file, or an unchanged one under 202, gets its single reply here with the times and
  // status.
  if (rec->status == kStatusNoFile || !changed) sendReply(connection, rec);
  finish(rec, connection);
}

int sendFileAfterReply(uint32_t connection, const char* fileName, const char* headerName) {
  FileHeader header;
  memset(&header, 0, sizeof header);
  // The memset plus the size minus 1 keeps the name NUL-terminated; a name over 131 characters is
  // cut.
  strncpy(header.name, headerName, sizeof header.name - 1);
  char path[kPathSize];
  buildPath(fileName, path, 0);
  platform::FileHandle file =
      platform::fileOpen(path, platform::kAccessRead, platform::kShareRead | platform::kShareWrite,
                         platform::kOpenExisting);
  if (file == platform::kInvalidFile) return kStatusNoFile;
  int32_t remaining = static_cast<int32_t>(platform::fileSize(file));
  // If the header fails to send, remaining stays the full size and becomes the return value.
  if (sendBlock(connection, &header, sizeof header)) sendFileBody(&remaining, connection, file);
  platform::fileClose(file);
  // Deletion follows whether or not the body went out in full.
  if (strstr(fileName, ".tmp") != nullptr || fileName[0] == '_') platform::fileDelete(path);
  return remaining;
}
