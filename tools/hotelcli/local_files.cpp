// Local file helpers: C stdio for the bytes, the platform layer for the times.
#include "tools/hotelcli/local_files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "data/dbf_format.h"

namespace fs = std::filesystem;

namespace {

// The platform layer takes absolute paths as they are spelled when the file exists.
std::string absolute(const std::string& path) {
  std::error_code error;
  fs::path full = fs::absolute(path, error);
  // When the absolute path cannot be formed, the path is passed on as given.
  return error ? path : full.string();
}

}  // namespace

int readFileTimes(const std::string& path, platform::FileTime* creation,
                  platform::FileTime* lastAccess, platform::FileTime* lastWrite) {
  platform::FileHandle file =
      platform::fileOpen(absolute(path).c_str(), platform::kAccessRead,
                         platform::kShareRead | platform::kShareWrite, platform::kOpenExisting);
  if (file == platform::kInvalidFile) return -1;
  bool ok = platform::fileGetTimes(file, creation, lastAccess, lastWrite);
  platform::fileClose(file);
  return ok ? 0 : -1;
}

int setFileTimes(const std::string& path, platform::FileTime lastAccess,
                 platform::FileTime lastWrite) {
  platform::FileHandle file =
      platform::fileOpen(absolute(path).c_str(), platform::kAccessWrite,
                         platform::kShareRead | platform::kShareWrite, platform::kOpenExisting);
  if (file == platform::kInvalidFile) return -1;
  // Only the access and write times are passed here; the creation time is given as 0.
  bool ok = platform::fileSetTimes(file, 0, lastAccess, lastWrite);
  platform::fileClose(file);
  return ok ? 0 : -1;
}

int writeLocalFile(const std::string& path, const std::string& bytes) {
  StagedFile file;
  if (file.open(path) != 0 || file.write(bytes.data(), bytes.size()) != 0) return -1;
  // Times of 0 make commit leave the file's times as they are.
  return file.commit(0, 0);
}

StagedFile::~StagedFile() {
  // A null file_ means commit already ran or open failed; otherwise an uncommitted .part is closed
  // and deleted, and the target is left alone.
  if (file_ == nullptr) return;
  fclose(file_);
  std::error_code ignored;
  fs::remove(staged_, ignored);
}

int StagedFile::open(const std::string& target) {
  target_ = target;
  // The staged file sits next to the target, so the rename in commit stays within one folder.
  staged_ = target + ".part";
  file_ = fopen(staged_.c_str(), "wb");
  if (file_ == nullptr) fprintf(stderr, "hotelcli: cannot create %s\n", staged_.c_str());
  return file_ == nullptr ? -1 : 0;
}

int StagedFile::write(const char* bytes, size_t size) {
  // An empty write skips fwrite and counts as success.
  if (size == 0 || fwrite(bytes, 1, size, file_) == size) return 0;
  fprintf(stderr, "hotelcli: cannot write %s\n", staged_.c_str());
  return -1;
}

int StagedFile::commit(platform::FileTime lastAccess, platform::FileTime lastWrite) {
  bool ok = fclose(file_) == 0;
  // Clearing file_ right away keeps the destructor from closing the stream a second time.
  file_ = nullptr;
  // Times are applied only when at least one is nonzero, and a failure to set them does not stop
  // the commit.
  if (ok && (lastAccess != 0 || lastWrite != 0)) setFileTimes(staged_, lastAccess, lastWrite);
  std::error_code error;
  // The rename replaces an existing target only after the bytes are closed, so a failed transfer
  // never overwrites it.
  if (ok) fs::rename(staged_, target_, error);
  if (ok && !error) return 0;
  fprintf(stderr, "hotelcli: cannot write %s\n", target_.c_str());
  fs::remove(staged_, error);
  return -1;
}

Progress::Progress(const std::string& label, int64_t total) : label_(label), total_(total) {}

void Progress::advance(int64_t bytes) {
  done_ += bytes;
  // Totals under 4 MiB show no progress at all.
  if (total_ < 4 * 1024 * 1024) return;
  // A line is printed only when the whole percentage changes: 5 MiB of 10 MiB shows 50% once,
  // however many pieces arrive at that value.
  int percent = static_cast<int>(done_ * 100 / total_);
  if (percent == shown_) return;
  shown_ = percent;
  fprintf(stderr, "\r%s: %lld of %lld bytes (%d%%)", label_.c_str(), static_cast<long long>(done_),
          static_cast<long long>(total_), percent);
}

void Progress::finish() {
  // The newline is printed only when a progress line was shown, so short transfers add no blank
  // line.
  if (shown_ >= 0) fprintf(stderr, "\n");
  shown_ = -1;
}

int64_t dbfSizeFromHeader(const char* header32) {
  DbfHeader header;
  memcpy(&header, header32, sizeof header);
  // A header must be longer than its 32 fixed bytes, and records must be at least one byte long.
  if (header.headerLength < 32 + 1 || header.recordLength < 1) return -1;
  // The expected file size is header plus records: a header of 97 bytes and 10 records of 50 bytes
  // give 597.
  return header.headerLength + static_cast<int64_t>(header.recordCount) * header.recordLength;
}

int readDbf(const std::string& bytes, DbfContents* contents) {
  DbfHeader header;
  if (bytes.size() < sizeof header) return -1;
  memcpy(&header, bytes.data(), sizeof header);
  if (dbfSizeFromHeader(bytes.data()) < 0 || bytes.size() < header.headerLength) return -1;
  std::vector<DbfFieldDescriptor> fields;
  // Field descriptors are 32 bytes each and start at offset 32; the list ends at a 0x0D byte, a
  // zero byte or the end of the header.
  for (size_t at = 32; at + 32 <= header.headerLength && bytes[at] != 0x0D && bytes[at] != 0;
       at += 32) {
    DbfFieldDescriptor field;
    memcpy(&field, bytes.data() + at, sizeof field);
    // A field reaching past the record length makes the whole file invalid, so later slicing stays
    // within each record.
    if (field.displacement + field.width > header.recordLength) return -1;
    fields.push_back(field);
    contents->columns.push_back(std::string(field.name, strnlen(field.name, sizeof field.name)));
  }
  for (uint32_t r = 0; r < header.recordCount; ++r) {
    size_t start = header.headerLength + static_cast<size_t>(r) * header.recordLength;
    if (start + header.recordLength > bytes.size()) return -1;
    // Records whose first byte is '*' are skipped.
    if (bytes[start] == '*') continue;
    std::vector<std::string> row;
    for (const DbfFieldDescriptor& field : fields) {
      std::string value(bytes.data() + start + field.displacement, field.width);
      // Each value is cut at its first NUL, then trailing blanks are dropped.
      value.resize(strnlen(value.c_str(), value.size()));
      while (!value.empty() && value.back() == ' ') value.pop_back();
      row.push_back(value);
    }
    contents->rows.push_back(row);
  }
  return 0;
}

std::string safeLocalName(const std::string& name) {
  // Only the last component after a slash or backslash is kept, so a remote path cannot steer the
  // file into another local folder.
  size_t slash = name.find_last_of("\\/");
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last == "." || last == "..") return "";
  return last;
}
