// Read-only views of files mapped into memory, for scans that read a large table where it lies
// instead of copying it into a buffer first. A view shows the file's present contents: writes
// through any handle of any process appear in it as they would in a read.
//
// Views are shared: the readers of one file get the same view while it covers what they ask
// for, so a table scanned again finds its pages already mapped. At most a few files are kept
// mapped; a view of a file that has been deleted or replaced is let go.
//
// A file that another process cuts short while a view of it is read would stop the process with
// SIGBUS on the pages past its new end. Here those pages read as zeros instead and the view is
// marked torn: a reader checks torn() after reading and discards what it read.
//
// Thread safety: every function may be called from any thread; a view lives while a pointer to
// it does, and may be read by many threads at once.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file.h"

namespace platform {

class FileView {
 public:
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  const char* data() const { return data_; }
  uint64_t size() const { return size_; }
  // True once a read of the view found the file shorter than the view (pages past the end
  // then read as zeros).
  bool torn() const;

 private:
  friend struct FileViewAccess;
  FileView() = default;
  const char* data_ = nullptr;
  uint64_t size_ = 0;
  int slot_ = -1;  // the view's entry among the guarded ranges
};

// A view of an open file that covers at least its first `size` bytes. Null when the file holds
// fewer bytes, when size is 0, when the file cannot be mapped, and while injected file faults
// are armed (reads must then go through fileReadAt, where the faults act).
std::shared_ptr<const FileView> fileView(FileHandle file, uint64_t size);

// Lets go of every shared view (views still held stay valid until released).
void dropFileViews();

}  // namespace platform
