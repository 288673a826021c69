// File handles: opens with the original platform's access, sharing and creation rules, and
// the reads, writes, times, deletes and renames on them.
//
// The process keeps one table of its open handles, keyed by file identity (device, inode),
// under one mutex: every open checks it for share conflicts, delete and rename check it for
// holders. Other processes learn of the sharing through flock() on each handle. A handle
// belongs to whoever opened it; any thread may use it.
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "platform/fault.h"

namespace platform {
namespace {

struct OpenFile {
  dev_t device;
  ino_t inode;
  int access;
  int share;
  std::string hostPath;
};

std::mutex g_mutex;
std::map<int, OpenFile> g_open;  // by descriptor

// The original platform's rule, checked both ways between a new open and a held handle.
bool sharingConflicts(int newAccess, int newShare, int heldAccess, int heldShare) {
  if ((newAccess & kAccessRead) && !(heldShare & kShareRead)) return true;
  if ((newAccess & kAccessWrite) && !(heldShare & kShareWrite)) return true;
  if ((heldAccess & kAccessRead) && !(newShare & kShareRead)) return true;
  if ((heldAccess & kAccessWrite) && !(newShare & kShareWrite)) return true;
  return false;
}

// Caller holds g_mutex.
bool isHeld(dev_t device, ino_t inode) {
  for (const auto& [fd, f] : g_open) {
    if (f.device == device && f.inode == inode) return true;
  }
  return false;
}

// Caller holds g_mutex. Checks the table, then announces the open to other processes.
bool admit(int fd, const struct stat& st, int access, int share) {
  for (const auto& [heldFd, f] : g_open) {
    if (f.device == st.st_dev && f.inode == st.st_ino &&
        sharingConflicts(access, share, f.access, f.share)) {
      return false;
    }
  }
  // A handle that neither reads nor writes is no one's concern elsewhere.
  if (access == 0) return true;
  int lock = share == 0 ? LOCK_EX : LOCK_SH;
  return flock(fd, lock | LOCK_NB) == 0;
}

std::string pathOf(FileHandle file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_open.find(file);
  return it == g_open.end() ? std::string() : it->second.hostPath;
}

// The fault armed for this handle's path, or 0; costs one atomic load when none is armed.
int faultFor(FileHandle file, bool write) {
  if (!fileFaultsArmed()) return 0;
  std::string path = pathOf(file);
  return path.empty() ? 0 : takeFileFault(path.c_str(), write);
}

FileTime toFileTime(const struct timespec& t) {
  int64_t seconds = static_cast<int64_t>(t.tv_sec) + 11644473600LL;
  if (seconds < 0) return 0;
  return static_cast<FileTime>(seconds) * 10000000ULL + static_cast<FileTime>(t.tv_nsec / 100);
}

struct timespec fromFileTime(FileTime t) {
  struct timespec ts;
  if (t == 0) {
    ts.tv_sec = 0;
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(t / 10000000ULL) - 11644473600LL);
  ts.tv_nsec = static_cast<long>(t % 10000000ULL) * 100;
  return ts;
}

bool readFully(int fd, bool positional, uint64_t offset, void* buffer, uint32_t size,
               uint32_t* done) {
  uint32_t total = 0;
  char* p = static_cast<char*>(buffer);
  while (total < size) {
    ssize_t n = positional ? pread(fd, p + total, size - total, static_cast<off_t>(offset + total))
                           : read(fd, p + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done) *done = total;
      return false;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return true;
}

bool writeFully(int fd, bool positional, uint64_t offset, const void* buffer, uint32_t size,
                uint32_t* done) {
  uint32_t total = 0;
  const char* p = static_cast<const char*>(buffer);
  while (total < size) {
    ssize_t n = positional ? pwrite(fd, p + total, size - total, static_cast<off_t>(offset + total))
                           : write(fd, p + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (done) *done = total;
      return false;
    }
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return true;
}

}  // namespace

// The open(2) flags for an access and a disposition; -1 for an unknown disposition. Opens
// never block (a FIFO in the data folder must not hang the caller) and never pass to children.
static int openFlags(int access, int disposition) {
  int flags = O_CLOEXEC | O_NONBLOCK;
  bool write = access & kAccessWrite;
  // Truncation waits for the share check, so create-always needs a writable descriptor.
  if (write || disposition == kCreateAlways) {
    flags |= (access & kAccessRead) || !write ? O_RDWR : O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (disposition) {
    case kCreateNew:
      return flags | O_CREAT | O_EXCL;
    case kCreateAlways:
    case kOpenAlways:
      return flags | O_CREAT;
    case kOpenExisting:
      return flags;
    default:
      return -1;
  }
}

FileHandle fileOpen(const char* path, int access, int share, int disposition) {
  std::string host;
  int flags = openFlags(access, disposition);
  if (!path || flags < 0 || hostPath(path, &host) != 0) return kInvalidFile;
  int fd = open(host.c_str(), flags, 0666);
  if (fd < 0) return kInvalidFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    errno = EISDIR;  // folders and devices are not files to open
    return kInvalidFile;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!admit(fd, st, access, share)) {
    close(fd);
    errno = EBUSY;
    return kInvalidFile;
  }
  if (disposition == kCreateAlways && st.st_size != 0 && ftruncate(fd, 0) != 0) {
    close(fd);
    return kInvalidFile;
  }
  g_open[fd] = OpenFile{st.st_dev, st.st_ino, access, share, host};
  return fd;
}

void fileClose(FileHandle file) {
  if (file == kInvalidFile) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_open.find(file);
  if (it == g_open.end()) return;  // not ours: never close a stranger's descriptor
  g_open.erase(it);
  close(file);
}

bool fileRead(FileHandle file, void* buffer, uint32_t size, uint32_t* done) {
  return fileReadAt(file, UINT64_MAX, buffer, size, done);
}

bool fileWrite(FileHandle file, const void* buffer, uint32_t size, uint32_t* done) {
  return fileWriteAt(file, UINT64_MAX, buffer, size, done);
}

// UINT64_MAX as the offset stands for the current position (the sequential calls).
bool fileReadAt(FileHandle file, uint64_t offset, void* buffer, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (faultFor(file, false) == kFaultReadFails) {
    errno = EIO;
    return false;
  }
  return readFully(file, offset != UINT64_MAX, offset, buffer, size, done);
}

bool fileWriteAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t size,
                 uint32_t* done) {
  if (done) *done = 0;
  int fault = faultFor(file, true);
  if (fault == kFaultWriteFails) {
    errno = ENOSPC;
    return false;
  }
  if (fault == kFaultWriteShort) size /= 2;
  return writeFully(file, offset != UINT64_MAX, offset, buffer, size, done);
}

bool fileSeek(FileHandle file, uint64_t offset) {
  return lseek(file, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool fileSeekEnd(FileHandle file) { return lseek(file, 0, SEEK_END) != static_cast<off_t>(-1); }

int64_t fileSize(FileHandle file) {
  struct stat st;
  return fstat(file, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool fileResize(FileHandle file, uint64_t size) {
  return ftruncate(file, static_cast<off_t>(size)) == 0;
}

bool fileSync(FileHandle file) { return fsync(file) == 0; }

bool fileStamp(FileHandle file, FileStamp* out) {
  if (!out || pathOf(file).empty()) return false;
  struct stat st;
  if (fstat(file, &st) != 0) return false;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  auto ns = [](const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  };
  out->device = st.st_dev;
  out->inode = st.st_ino;
  out->size = st.st_size;
  out->modifiedNs = ns(st.st_mtim);
  out->changedNs = ns(st.st_ctim);
  out->ageNs = ns(now) - std::max(out->modifiedNs, out->changedNs);
  return true;
}

bool fileGetTimes(FileHandle file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  struct stat st;
  if (fstat(file, &st) != 0) return false;
  if (creation) *creation = toFileTime(st.st_ctim);
  if (lastAccess) *lastAccess = toFileTime(st.st_atim);
  if (lastWrite) *lastWrite = toFileTime(st.st_mtim);
  return true;
}

bool fileSetTimes(FileHandle file, FileTime creation, FileTime lastAccess, FileTime lastWrite) {
  (void)creation;  // not kept by the file system
  struct timespec times[2] = {fromFileTime(lastAccess), fromFileTime(lastWrite)};
  return futimens(file, times) == 0;
}

bool fileDelete(const char* path) {
  std::string host;
  if (!path || hostPath(path, &host) != 0) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (isHeld(st.st_dev, st.st_ino)) {
    errno = EBUSY;
    return false;
  }
  return unlink(host.c_str()) == 0;
}

bool fileMove(const char* from, const char* to) {
  std::string hostFrom, hostTo;
  if (!from || !to || hostPath(from, &hostFrom) != 0 || hostPath(to, &hostTo) != 0) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  struct stat st;
  if (lstat(hostFrom.c_str(), &st) != 0) return false;
  if (isHeld(st.st_dev, st.st_ino)) {
    errno = EBUSY;
    return false;
  }
  if (hostTo == hostFrom) {
    // The new name differs from the old one in letter case only: rename to its spelling.
    std::string service(to);
    std::string last = service.substr(service.find_last_of("\\/") + 1);
    if (last.empty() || last == "." || last == "..") return false;
    hostTo = hostTo.substr(0, hostTo.rfind('/') + 1) + last;
    if (hostTo == hostFrom) return false;  // the same name: it exists
    return rename(hostFrom.c_str(), hostTo.c_str()) == 0;
  }
  if (renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without no-replace renames: a hard link refuses an existing name.
  if (S_ISDIR(st.st_mode)) {
    struct stat target;
    if (lstat(hostTo.c_str(), &target) == 0) return false;
    return rename(hostFrom.c_str(), hostTo.c_str()) == 0;
  }
  if (link(hostFrom.c_str(), hostTo.c_str()) != 0) return false;
  unlink(hostFrom.c_str());
  return true;
}

bool fileExists(const char* path) {
  std::string host;
  struct stat st;
  return path && hostPath(path, &host) == 0 && stat(host.c_str(), &st) == 0;
}

bool createDirectory(const char* path) {
  std::string host;
  return path && hostPath(path, &host) == 0 && mkdir(host.c_str(), 0777) == 0;
}

bool tempFileName(const char* folder, const char* prefix, char* out, size_t capacity) {
  if (!folder || !out) return false;
  if (!prefix) prefix = "";
  std::string base(folder);
  if (!base.empty() && base.back() != '\\' && base.back() != '/') {
    bool slashStyle = base.find('/') != std::string::npos && base.find('\\') == std::string::npos;
    base += slashStyle ? '/' : '\\';
  }
  static std::mutex seedMutex;
  static std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 4096; ++attempt) {
    uint32_t unique;
    {
      std::lock_guard<std::mutex> lock(seedMutex);
      unique = random();
    }
    // Four digits as the original platform makes them, eight once the folder is crowded.
    char name[64];
    if (attempt < 2048) {
      snprintf(name, sizeof name, "%04X.tmp", unique & 0xFFFF);
    } else {
      snprintf(name, sizeof name, "%08X.tmp", unique);
    }
    std::string service = base + prefix + name;
    if (service.size() + 1 > capacity) return false;
    std::string host;
    if (hostPath(service.c_str(), &host) != 0) return false;
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    close(fd);
    memcpy(out, service.c_str(), service.size() + 1);
    return true;
  }
  return false;
}

}  // namespace platform
