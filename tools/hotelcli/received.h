// What the service sends after a first reply: zero or more files, each a 132-byte header
// holding the name to store it under followed by the file's bytes with no length, then the
// final reply. The client tells a header from the final reply by the reply's first four bytes
// (the request's command and sub-command, which no stored name starts with), and finds a
// file's length from what it is: a DBF table's header, or a size the first reply announced.
// Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hotelcli/exchange.h"

const size_t kFileHeaderSize = 132;

struct ReceivedFile {
  std::string name;   // from the file header (GBK)
  std::string bytes;  // the whole file
};

// Reads files until the final reply. fixedSize >= 0: every file has that many bytes;
// fixedSize < 0: every file is a DBF table sized by its header, with an end byte 0x1A after
// its records taken along when present. Returns 0, or -1 when the stream broke off (the files
// read so far stay in *files).
int receiveFilesUntilReply(Connection* connection, const RequestRecord& request, int64_t fixedSize,
                           std::vector<ReceivedFile>* files, RequestRecord* finalReply);

// Streams size bytes from the connection into sink, drawing progress. 0 or -1.
class StagedFile;
int receiveIntoFile(Connection* connection, int64_t size, StagedFile* sink,
                    const std::string& label);
