// The file layer: opens, reads and writes files the way the service's callers expect of the
// original platform, on POSIX files.
//
// Paths given to every function here are service paths: backslash or slash separated, maybe
// with a drive letter ("D:\x" maps through the [Drives] section of the registry file), maybe
// beginning with a lone backslash (relative to the working directory). Each is mapped by
// hostPath() before any system call: names are matched case-insensitively when the exact
// name does not exist, and a path that does not resolve inside the confinement root (links
// included) behaves as a file that cannot be opened or created.
//
// Share modes are enforced among all handles of this process (the SQL engine's included) and
// announced to other processes with advisory locks: an open fails when its access conflicts
// with the sharing of a handle already open on the same file, or its sharing with that
// handle's access, as on the original platform.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

typedef int FileHandle;
const FileHandle kInvalidFile = -1;

// Access wanted by an open.
enum : int { kAccessRead = 1, kAccessWrite = 2 };
// Sharing allowed to other opens; 0 shares nothing (exclusive).
enum : int { kShareRead = 1, kShareWrite = 2 };
// Creation dispositions, numbered as on the original platform.
enum : int { kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4 };

// 100-nanosecond ticks since 1601-01-01 UTC.
typedef uint64_t FileTime;

// Sets the folder that every path must resolve inside (the data directory). An empty root
// confines paths to the working directory. Set once at start-up, before other threads run.
void setConfinementRoot(const char* root);

// Maps a service path to a host path inside the confinement root. Returns 0, or -1 when the
// path escapes the root, names an unmapped drive, or holds control bytes.
int hostPath(const char* servicePath, std::string* out);

// Opens or creates a file. Returns kInvalidFile on failure (missing, refused, share conflict).
FileHandle fileOpen(const char* path, int access, int share, int disposition);
void fileClose(FileHandle file);

// Sequential read and write at the current position. Return false on a failed call; *done
// (may be null) receives the bytes moved, which may be fewer than asked at the end of a file.
bool fileRead(FileHandle file, void* buffer, uint32_t size, uint32_t* done);
bool fileWrite(FileHandle file, const void* buffer, uint32_t size, uint32_t* done);
// Positional read and write; do not move the current position.
bool fileReadAt(FileHandle file, uint64_t offset, void* buffer, uint32_t size, uint32_t* done);
bool fileWriteAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t size,
                 uint32_t* done);
// Moves the current position to offset from the start, or to the end with fileSeekEnd.
bool fileSeek(FileHandle file, uint64_t offset);
bool fileSeekEnd(FileHandle file);
// Size in bytes, or -1.
int64_t fileSize(FileHandle file);
// Truncates or extends the file to size bytes.
bool fileResize(FileHandle file, uint64_t size);
// Flushes written data to the disk.
bool fileSync(FileHandle file);

// What identifies a file's present contents for a cache built from them: the file (device,
// inode), its size, and its last modification and status change times in nanoseconds. Any
// write through any handle of any process changes size or times, except a write that lands
// in the same tick of the file system's clock: ageNs (now minus the newer of the two times,
// taken at the call) tells a caller how long the file has been still, so that a stamp whose
// file changed within the last clock tick or so is not trusted.
struct FileStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  int64_t ageNs = 0;
  bool sameContents(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
           changedNs == o.changedNs;
  }
};
// Fills *out for an open handle; false for a handle this layer did not open or a failed call.
bool fileStamp(FileHandle file, FileStamp* out);

// Creation time reads as the change time and is ignored when set; 0 leaves a time unchanged.
bool fileGetTimes(FileHandle file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite);
bool fileSetTimes(FileHandle file, FileTime creation, FileTime lastAccess, FileTime lastWrite);

// Deletes a file; false when it is missing, refused or open without delete sharing elsewhere.
bool fileDelete(const char* path);
// Renames a file; fails when the new name exists or the old one does not.
bool fileMove(const char* from, const char* to);
bool fileExists(const char* path);
// Creates a folder; false when it exists already or cannot be made.
bool createDirectory(const char* path);

// Creates a new empty file named prefix + hexadecimal digits + ".tmp" in folder, exclusively,
// and writes its service path ("folder\DBF1A2B.tmp") into out. Returns false when none could
// be made or the name does not fit in capacity.
bool tempFileName(const char* folder, const char* prefix, char* out, size_t capacity);

// Wildcard search in one folder with the original platform's rules: '*' any run, '?' one
// character, case-insensitive, "*.*" every name.
struct FindData {
  char name[260];
  bool isDirectory;
};
typedef void* FindHandle;
// The pattern is a service path whose last component may hold wildcards. Returns nullptr
// when nothing matches.
FindHandle findFirst(const char* pattern, FindData* data);
bool findNext(FindHandle find, FindData* data);
void findClose(FindHandle find);
bool wildcardMatch(const char* pattern, const char* name);

}  // namespace platform
