// Local files of the client: whole reads and writes, streamed writes that replace the target
// only once complete, file times as FILETIMEs, the progress line of long transfers, and the
// reading of DBF tables received from the service (sizes from their headers, fields as text).
//
// Paths are the user's own, taken as they are (the service's path rules do not apply here).
// Single-threaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"

// The three times of a file. 0, or -1 when the file cannot be opened.
int readFileTimes(const std::string& path, platform::FileTime* creation,
                  platform::FileTime* lastAccess, platform::FileTime* lastWrite);
// Sets the last-access and last-write times (0 leaves one unchanged). 0 or -1.
int setFileTimes(const std::string& path, platform::FileTime lastAccess,
                 platform::FileTime lastWrite);

// Writes bytes as the whole file. 0, or -1 with a message on stderr.
int writeLocalFile(const std::string& path, const std::string& bytes);

// A file written piece by piece under a temporary name beside the target, put in place by
// commit() only when complete; abandoned (the temporary removed, the target untouched) when
// destroyed uncommitted.
class StagedFile {
 public:
  ~StagedFile();
  int open(const std::string& target);  // 0 or -1 (message on stderr)
  int write(const char* bytes, size_t size);
  // Closes, sets the times when given (non-zero) and renames onto the target. 0 or -1.
  int commit(platform::FileTime lastAccess, platform::FileTime lastWrite);

 private:
  std::string target_;
  std::string staged_;
  FILE* file_ = nullptr;
};

// "NAME: n of m bytes (p%)" on stderr for transfers above a few megabytes, redrawn as the
// percentage changes; finish() ends the line.
class Progress {
 public:
  Progress(const std::string& label, int64_t total);
  void advance(int64_t bytes);
  void finish();

 private:
  std::string label_;
  int64_t total_;
  int64_t done_ = 0;
  int shown_ = -1;
};

// Size of a DBF table from the first 32 bytes of its header: header length + records x record
// length; -1 when the header is implausible.
int64_t dbfSizeFromHeader(const char* header32);

// A DBF table received whole: column names and every live record's fields as text, trailing
// blanks and NULs cut. Returns 0, or -1 when the bytes are not a table.
struct DbfContents {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};
int readDbf(const std::string& bytes, DbfContents* contents);

// The last component of a name sent by the service ('\\' or '/' separated); empty when the
// name is empty, "." or "..", so that a received name never leaves the chosen folder.
std::string safeLocalName(const std::string& name);
