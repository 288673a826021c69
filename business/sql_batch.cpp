#include "business/sql_batch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/db_connection.h"
#include "data/dbf_table.h"
#include "platform/file.h"
#include "service/process_values.h"
#include "service/transport.h"

namespace {

const int kChunk = 8192;
// A line holds at most this many bytes, its line end included; longer lines are cut into
// pieces of this size, each taken as a line of its own.
const size_t kLineBytes = 510;
const int32_t kGuardStopped = -100;

const char kDatabaseError[] = "执行数据库操作时出现错误,请核查相关数据!";
const char kRecordConflict[] = "记录冲突,数据保存失败!";
const char kRoomUpdateFailed[] = "修改客房信息表失败,数据保存失败!";
const char kGuestUpdateFailed[] = "修改旅客信息表失败,数据保存失败!";

// Receives the announced bytes into the file, each piece up to its first NUL byte. A piece
// that the file does not take whole counts as not received: byteCount stays above 0, so the
// batch is treated as incomplete and never runs with lines missing.
void receiveBatch(RequestRecord* rec, platform::FileHandle file) {
  std::unique_ptr<char[]> buffer(new char[kChunk + 1]);
  while (rec->byteCount > 0) {
    memset(buffer.get(), 0, kChunk + 1);
    int got = receiveBlock(rec->connection, buffer.get(), kChunk, clientWaitMs());
    if (got <= 0) return;
    uint32_t length = static_cast<uint32_t>(strlen(buffer.get()));
    uint32_t stored = 0;
    if (!platform::fileWrite(file, buffer.get(), length, &stored) || stored != length) return;
    rec->byteCount -= got;
  }
}

// Reads the temporary file back line by line as the text-mode reader of the front-ends'
// platform does: CR LF becomes LF, and a line longer than kLineBytes comes in pieces.
class LineReader {
 public:
  explicit LineReader(platform::FileHandle file) : file_(file) {}

  // Copies the next line (line end included) into out, NUL-terminated. false at the end.
  bool next(char* out) {
    size_t n = 0;
    while (n < kLineBytes) {
      int c = get();
      if (c < 0) break;
      if (c == '\r' && peek() == '\n') continue;
      out[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    out[n] = '\0';
    return n > 0;
  }

 private:
  int get() {
    if (pos_ == size_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int peek() {
    if (pos_ == size_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool fill() {
    uint32_t got = 0;
    if (!platform::fileRead(file_, buffer_, sizeof buffer_, &got) || got == 0) return false;
    pos_ = 0;
    size_ = got;
    return true;
  }

  platform::FileHandle file_;
  char buffer_[kChunk];
  size_t pos_ = 0;
  size_t size_ = 0;
};

// Stops the batch: the message replaces the diagnostic text.
bool stop(RequestRecord* rec, const char* message, int32_t byteCount) {
  strcpy(rec->text, message);
  rec->byteCount = byteCount;
  return false;
}

// Runs the line in text by its first byte. false when the batch stops here.
bool runLine(RequestRecord* rec, bool* kfkuChanged) {
  char kind = rec->text[0];
  if (kind == 'S') {
    if (dbQueryFirstRow(rec) < 0) return stop(rec, kDatabaseError, rec->byteCount);
    if (rec->rowCount == 0) return stop(rec, kRecordConflict, kGuardStopped);
    return true;
  }
  if (kind == 'U' && strstr(rec->text, "KFKU") != nullptr) {
    *kfkuChanged = true;
    if (dbExecute(rec) < 0 || rec->rowCount < 1) return stop(rec, kRoomUpdateFailed, kGuardStopped);
    return true;
  }
  if (kind == 'U' && strstr(rec->text, "DJKU") != nullptr) {
    if (dbExecute(rec) < 0 || (rec->rowCount < 1 && !*kfkuChanged))
      return stop(rec, kGuestUpdateFailed, kGuardStopped);
    return true;
  }
  if (kind == 'U' || kind == 'D' || kind == 'I') {
    if (dbExecute(rec) < 0) return stop(rec, kDatabaseError, rec->byteCount);
  }
  return true;
}

void runLines(RequestRecord* rec, platform::FileHandle file) {
  platform::fileSeek(file, 0);
  rec->byteCount = 0;
  bool kfkuChanged = false;
  LineReader reader(file);
  while (reader.next(rec->text)) {
    if (!runLine(rec, &kfkuChanged)) return;
  }
}

void reportChargeCount(RequestRecord* rec) {
  DbfTable charges;
  char name[] = "XFKU";
  if (charges.open(name, 1, 0, "")) snprintf(rec->text, sizeof rec->text, "%07u", charges.recordCount);
}

}  // namespace

void runSqlBatch(RequestRecord* rec) {
  char modeText[sizeof rec->text + 1];
  copyBounded(modeText, sizeof modeText, rec->text, sizeof rec->text);
  int mode = atoi(modeText);
  char path[160];
  if (!platform::tempFileName(logDirectory, "TXT", path, sizeof path)) return;
  platform::FileHandle file = platform::fileOpen(
      path, platform::kAccessRead | platform::kAccessWrite, 0, platform::kOpenExisting);
  if (file == platform::kInvalidFile) {
    platform::fileDelete(path);
    return;
  }
  rec->status = 0;
  if (sendReply(rec->connection, rec)) {
    receiveBatch(rec, file);
    if (rec->byteCount <= 0) {
      runLines(rec, file);
      if (rec->status == 0 && mode == 3) reportChargeCount(rec);
    }
  }
  platform::fileClose(file);
  platform::fileDelete(path);
}
