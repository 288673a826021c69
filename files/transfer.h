// Whole-file transfers over a request connection: the upload worker (command 201), the
// download worker (command 131, and the export hand-off of the database worker), and the file
// send that follows a reply (exports, summaries, audits, base tables).
//
// Files move raw in chunks of at most 8192 bytes straight between socket and file. Each
// worker owns its heap record and its connection from start to end: it replies, closes the
// connection and frees the record on every path.
#pragma once

#include <cstdint>

#include "service/request_record.h"

// The 132-byte block before a file sent after a reply: the name the receiver stores it under.
struct FileHeader {
  char name[132];
};
static_assert(sizeof(FileHeader) == 132);

const int kTransferChunk = 8192;

// Thread entries: `record` is a heap RequestRecord (new) that the worker deletes.
void uploadWorker(void* record);
void downloadWorker(void* record);

// Sends a FileHeader with headerName and then the file named fileName (path builder mode 0).
// Returns 0 when everything went out, -2 when the file could not be opened, else the number of
// bytes not sent. Deletes the file afterwards when fileName holds ".tmp" or begins with "_".
int sendFileAfterReply(uint32_t connection, const char* fileName, const char* headerName);
