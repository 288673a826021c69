// The log writer. Every line is written by opening the file, appending and closing it again,
// so that the logs stay readable and downloadable while the service runs. Writers of this
// process take turns on one lock: two threads logging at the same moment would otherwise
// contend for the write access and the second line would be lost. The copy on standard error
// is written under the same lock, so lines from two threads never interleave there either.
#include "service/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/text.h"
#include "service/process_values.h"

const char kServiceLog[] = "服务程序日志.LOG";
const char kErrorLog[] = "V6运行错误日志.LOG";

namespace {

std::mutex logLock;
std::atomic<bool> copyToStandardError{false};

// Longest message that fits the 1024-byte line after the 20 bytes of time stamp and blank
// and the 2 of the line end.
const size_t kMaxMessage = 1001;

}  // namespace

void setLogToStandardError(bool on) { copyToStandardError = on; }

std::string consoleTextFromGbk(const std::string& gbk) {
  std::string out;
  // Not GBK (or cut short): the replacement character stands in and the text goes on.
  if (platform::convertText("UTF-8", "GBK", gbk, &out, true) != 0) return gbk;
  return out;
}

void writeLogLine(const char* fileName, const char* message, int disposition) {
  std::lock_guard<std::mutex> hold(logLock);
  platform::SystemTime now;
  platform::getLocalTime(&now);

  int length = static_cast<int>(platform::gbkPrefixLength(message, kMaxMessage));

  char line[1024];
  int lineLength = snprintf(line, sizeof line, "%d/%02d/%02d-%02d:%02d:%02d%s%.*s\r\n", now.year,
                            now.month, now.day, now.hour, now.minute, now.second, " ", length,
                            message);
  if (lineLength > static_cast<int>(sizeof line) - 1) lineLength = sizeof line - 1;

  // The journal's copy does not depend on the file: a line that cannot reach the log file
  // (no log directory yet, file held by another program) still shows there.
  if (copyToStandardError && lineLength > 2) {
    // Control bytes a client put into its text (line ends, terminal escapes) would forge or
    // garble journal lines: they show as blanks there. GBK trail bytes are never below 0x40.
    std::string raw(line, static_cast<size_t>(lineLength) - 2);
    for (char& c : raw)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    std::string shown = consoleTextFromGbk(raw);
    shown += '\n';
    fwrite(shown.data(), 1, shown.size(), stderr);
    fflush(stderr);
  }

  char path[sizeof logDirectory + 300];
  snprintf(path, sizeof path, "%s\\%s", logDirectory, fileName);
  platform::FileHandle file =
      platform::fileOpen(path, platform::kAccessWrite, platform::kShareRead, disposition);
  if (file == platform::kInvalidFile) return;
  if (lineLength > 0 && platform::fileSeekEnd(file))
    platform::fileWrite(file, line, static_cast<uint32_t>(lineLength), nullptr);
  platform::fileClose(file);
}
