/*
 * Reads what the service sends after a first reply. receiveFilesUntilReply loops while the next
 * four bytes are not the final reply: each pass reads a fixed-size file header and then the body,
 * sized either by the caller's fixed size or by the table's own DBF header, and then reads the
 * final reply. receiveIntoFile streams one announced size into a StagedFile in pieces, drawing
 * progress as it goes. Every wait is bounded by kReplyWaitMs or kDataWaitMs.
 */
#include "tools/hotelcli/received.h"

#include <cstdio>
#include <cstring>

#include "tools/hotelcli/local_files.h"

namespace {

// Peeks without consuming, so a header is still there to read when this is false. Each pair is
// compared as the two raw bytes of the field in memory. A failed peek also counts as "not the
// reply".
bool finalReplyIsNext(Connection* connection, const RequestRecord& request) {
  const char* next = connection->peek(4, kReplyWaitMs);
  return next != nullptr && memcmp(next, &request.command, 2) == 0 &&
         memcmp(next + 2, &request.subCommand, 2) == 0;
}

// Appends rather than overwrites, so the 32 header bytes read first stay at the start of the
// table.
int readBytes(Connection* connection, int64_t size, std::string* out) {
  size_t start = out->size();
  out->resize(start + size);
  return connection->read(out->data() + start, size, kDataWaitMs);
}

// One file after its header: its bytes by fixedSize or by its DBF header.
int readFileBody(Connection* connection, const RequestRecord& request, int64_t fixedSize,
                 std::string* bytes) {
  if (fixedSize >= 0) return readBytes(connection, fixedSize, bytes);
  // A header followed at once by the final reply stands for a file with no bytes.
  if (finalReplyIsNext(connection, request)) return 0;  // an empty file
  if (readBytes(connection, 32, bytes) != 0) return -1;
  int64_t size = dbfSizeFromHeader(bytes->data());
  // Below 32 also catches the -1 that marks an implausible header.
  if (size < 32) {
    fprintf(stderr, "hotelcli: the file received is not a table\n");
    return -1;
  }
  if (readBytes(connection, size - 32, bytes) != 0) return -1;
  // The optional 0x1A end byte is taken only when it is already there or arrives within the wait.
  // Its absence is not an error.
  const char* next = connection->peek(1, kDataWaitMs);
  if (next != nullptr && *next == 0x1A) return readBytes(connection, 1, bytes);
  return 0;
}

}  // namespace

int receiveFilesUntilReply(Connection* connection, const RequestRecord& request, int64_t fixedSize,
                           std::vector<ReceivedFile>* files, RequestRecord* finalReply) {
  // A failed header read ends the loop, but the final reply is still read, and its result is what
  // is returned.
  while (!finalReplyIsNext(connection, request)) {
    char header[kFileHeaderSize];
    if (connection->read(header, sizeof header, kDataWaitMs) != 0) break;
    ReceivedFile file;
    file.name = std::string(header, strnlen(header, sizeof header));
    int result = readFileBody(connection, request, fixedSize, &file.bytes);
    // The file is kept even when its body failed, so *files holds whatever part arrived.
    files->push_back(file);
    if (result != 0) break;
  }
  return connection->readReply(finalReply, kReplyWaitMs);
}

int receiveIntoFile(Connection* connection, int64_t size, StagedFile* sink,
                    const std::string& label) {
  Progress progress(label, size);
  while (size > 0) {
    const char* data = nullptr;
    // Asks for at most 1 MiB per read. A read of zero or less ends the loop, leaving size as the
    // count still missing.
    int got = connection->readSome(size > (1 << 20) ? (1 << 20) : size, kDataWaitMs, &data);
    if (got <= 0) break;
    if (sink->write(data, got) != 0) return -1;
    size -= got;
    progress.advance(got);
  }
  progress.finish();
  if (size > 0)
    fprintf(stderr, "hotelcli: the transfer broke off with %lld bytes missing\n",
            static_cast<long long>(size));
  return size == 0 ? 0 : -1;
}
