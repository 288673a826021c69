// The wire record: every connection carries one 584-byte RequestRecord from the client, and
// the service answers with the same record, its result fields filled in. Little-endian,
// packed, no gaps. Any 584 bytes are a valid record to parse: no field is trusted (text may
// lack its NUL, counts may be negative, names may run to the end of the tail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)

// A FILETIME on the wire: two 32-bit words, low first (100-ns ticks since 1601-01-01 UTC).
struct WireFileTime {
  uint32_t low;
  uint32_t high;
};

struct RequestRecord {
  int16_t command;
  int16_t subCommand;
  int16_t status;
  char text[512];
  int32_t byteCount;
  int32_t rowCount;
  int16_t columnCount;
  int16_t dataLength;
  union {
    // Names layout (141/203, 141/204, 415, 416, 418, 500). auxName may run on over auxText
    // and auxDate up to offset 579 for the commands that use nothing after it.
    struct {
      char auxName[13];
      char auxText[12];
      char auxDate[25];
    };
    // Transfer layout (131, 201).
    struct {
      WireFileTime clientWriteTime;
      uint8_t reserved0[5];
      WireFileTime creationTime;
      uint8_t reserved1[4];
      WireFileTime lastAccessTime;
      uint8_t reserved2[3];
      WireFileTime lastWriteTime;
      uint8_t reserved3[6];
    };
    uint8_t tail[50];
  };
  uint32_t connection;
};

#pragma pack(pop)

static_assert(sizeof(RequestRecord) == 584);
static_assert(offsetof(RequestRecord, command) == 0);
static_assert(offsetof(RequestRecord, subCommand) == 2);
static_assert(offsetof(RequestRecord, status) == 4);
static_assert(offsetof(RequestRecord, text) == 6);
static_assert(offsetof(RequestRecord, byteCount) == 518);
static_assert(offsetof(RequestRecord, rowCount) == 522);
static_assert(offsetof(RequestRecord, columnCount) == 526);
static_assert(offsetof(RequestRecord, dataLength) == 528);
static_assert(offsetof(RequestRecord, auxName) == 530);
static_assert(offsetof(RequestRecord, auxText) == 543);
static_assert(offsetof(RequestRecord, auxDate) == 555);
static_assert(offsetof(RequestRecord, clientWriteTime) == 530);
static_assert(offsetof(RequestRecord, creationTime) == 543);
static_assert(offsetof(RequestRecord, lastAccessTime) == 555);
static_assert(offsetof(RequestRecord, lastWriteTime) == 566);
static_assert(offsetof(RequestRecord, connection) == 580);

const int kRecordSize = sizeof(RequestRecord);
// Bytes from auxName to the end of the tail: the most a long auxName may take.
const size_t kAuxNameSpan = 50;

// Top-level commands.
enum : int16_t {
  kCmdDatabase = 110,
  kCmdDatabase2 = 120,
  kCmdDownload = 131,
  kCmdHost = 141,
  kCmdUpload = 201,
  kCmdGetClock = 401,
  kCmdSetClock = 402,
  kCmdBusinessDate = 405,
};

// Status values written by the shared code.
enum : int16_t {
  kStatusDone = 0,
  kStatusDateAnswered = 1,
  kStatusDbFailed = -1,
  kStatusNoFile = -2,
  kStatusTimeout = -16,
};

// auxName read as the field it may be for the commands that use nothing after it: the whole
// tail from offset 530 to 579.
inline char* longAuxName(RequestRecord* record) { return reinterpret_cast<char*>(record->tail); }
inline const char* longAuxName(const RequestRecord* record) {
  return reinterpret_cast<const char*>(record->tail);
}

// Copies a text field of a received record, which may lack its NUL, into out: at most
// capacity - 1 bytes up to the field's first NUL, then a NUL.
inline void copyBounded(char* out, size_t capacity, const char* field, size_t fieldSize) {
  size_t n = strnlen(field, fieldSize);
  if (n >= capacity) n = capacity - 1;
  memcpy(out, field, n);
  out[n] = '\0';
}
