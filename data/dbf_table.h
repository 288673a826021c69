// DbfTable: the service's own reader and writer of one Visual FoxPro table file (DBF).
//
// A value object on the caller's stack: constructed closed, opened by name, used, and closed
// by its destructor on every way out of the caller's scope. It trusts the header's record
// count, header length and record length and each descriptor's name, type, displacement and
// width; it never interprets field contents except in buildInsert, and keeps no index, memo
// or container file in step. Every write goes straight to the file (no cache, no flush).
//
// Names: "SYSTEM" is SYSTEM.DBF in the data directory, "KFKU.DBF" that file there, and a name
// holding ':' or beginning with '/' is a full path used as it stands. A name is cut at its
// first blank, CR or LF after the first character.
//
// Temporary files: whenever the object releases a file (destructor, or open() on an object
// that is still open) it deletes that file if its path contains ".tmp".
//
// Ownership: the object owns its file handle and its descriptor array; it is not copyable.
// Callers read the public members (recordCount above all) directly.
// Threads: one thread per object. Between handles and processes the only protection is the
// share mode of the open (writable opens are exclusive, read-only opens share both ways).
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/dbf_format.h"
#include "platform/file.h"

class DbfTable {
 public:
  DbfTable();
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // Opens the table `name` (cut in place at its first blank, CR or LF after the first byte).
  // mode 0 deletes the file `name` as given and returns 0 (callers pass a row count, so an
  // export without rows is thrown away). writable 0: read access, sharing read and write;
  // otherwise read and write access, exclusive. With a non-empty copyName and records in the
  // table, creates copyName in the data directory as an empty table of the same structure
  // (unless it exists) and the object's path then names the copy.
  // Returns 1, or 0 when the file is missing or locked, the path is longer than 127
  // characters, or the header does not describe a Visual FoxPro table this class can address
  // (header length below 296, record length below 1, fields running past the record).
  int open(char* name, int mode, int writable, const char* copyName);

  // Looks up a field by exact, case-sensitive name; true with its displacement and width,
  // false with the outputs untouched.
  bool findField(const char* name, int* offset, int* width);

  // Reads the field of record recordNumber (from 1) into out (width + 1 bytes: the raw bytes,
  // trailing blanks kept, then a NUL). Returns 1, or 0 when the field is unknown or the read
  // is short.
  int readField(char* out, const char* fieldName, uint32_t recordNumber);

  // Writes min(strlen(value), width) bytes of value at the start of the field; the rest of
  // the field keeps its old bytes. Returns 1, or 0 when the field is unknown or the write
  // failed.
  int writeField(const char* value, const char* fieldName, uint32_t recordNumber);

  // Reads the whole record, deletion byte first, into out (recordLength + 1 bytes) and adds a
  // NUL. Returns 1 or 0.
  int readRecord(char* out, uint32_t recordNumber);

  // Fills out (recordLength + fieldCount bytes, cleared first) with each field's raw bytes
  // followed by "|". Returns recordLength + fieldCount.
  int readRecordText(char* out, uint32_t recordNumber);

  // Appends a live record made of recordLength - 1 field bytes, then rewrites the record
  // count in the header. Returns 1, or 0 (counts unchanged when the record write failed).
  int appendRecord(const char* fieldBytes);

  // Writes "*" into the deletion byte of the record. Returns 1 or 0.
  int markDeleted(uint32_t recordNumber);

  // Builds "INSERT INTO table VALUES (...)" from a raw record as readRecord returns it into
  // out (capacity bytes). Returns the statement's length, or -1 (out[0] = NUL) when it does
  // not fit or the object is closed.
  int buildInsert(char* out, size_t capacity, const char* record, const char* table);

  unsigned char header[32];
  char path[128];
  platform::FileHandle file;
  DbfFieldDescriptor* fields;  // fieldCount descriptors; null when closed
  uint32_t recordCount;
  int32_t recordLength;
  int32_t headerLength;
  uint32_t fieldCount;
  int32_t lastFieldWidth;
  int32_t lastFieldOffset;
  uint32_t transferred;

 private:
  void release();
  int buildPath(const char* name);
  int readStructure();
  int makeStructureCopy(const char* copyName);
  const DbfFieldDescriptor* nextField(const char* name, uint32_t* index) const;
  uint64_t recordStart(uint32_t recordNumber) const;
  bool readAt(uint64_t offset, void* buffer, uint32_t size);
  bool writeAt(uint64_t offset, const void* buffer, uint32_t size);
};
