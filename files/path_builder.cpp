/*
 * Turns a client name into a host path by one of three rules chosen in buildPath. Every write goes
 * through formatPath, which leaves an empty string on overflow, so callers only need to test the
 * first byte. The picture rule probes the folders JPG0 to JPG9 with findFirst before falling back
 * to the current year's folder.
 */
#include "files/path_builder.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/file.h"
#include "service/process_values.h"

namespace {

// snprintf into out; an empty result when the path does not fit.
template <typename... Args>
void formatPath(char* out, const char* format, Args... args) {
  int n = snprintf(out, kPathSize, format, args...);
  // On overflow the half-written path is blanked so that no truncated path is ever used.
  if (n < 0 || static_cast<size_t>(n) >= kPathSize) out[0] = '\0';
}

bool isFullPath(const char* name) {
  // Checking name[0] first keeps an empty name from being read past its terminator.
  return name[0] == '/' || (name[0] != '\0' && name[1] == ':');
}

void buildPicturePath(const char* name, char* out) {
  for (int n = 0; n <= 9; ++n) {
    formatPath(out, "%s\\%s%d\\%s", dataDirectory, "JPG", n, name);
    // The path is already blanked, so returning on overflow reports failure.
    if (out[0] == '\0') return;
    platform::FindData found;
    platform::FindHandle find = platform::findFirst(out, &found);
    if (find != nullptr) {
      platform::findClose(find);
      return;
    }
  }
  platform::SystemTime now;
  platform::getLocalTime(&now);
  // A year ending in 7 gives the folder JPG7.
  formatPath(out, "%s\\%s%d", dataDirectory, "JPG", now.year % 10);
  if (out[0] == '\0') return;
  // The result is not checked; an existing folder is simply used.
  platform::createDirectory(out);
  size_t used = strlen(out);
  // The check counts the separator, the name and the NUL together.
  if (used + 1 + strlen(name) >= kPathSize) {
    out[0] = '\0';
    return;
  }
  out[used] = '\\';
  strcpy(out + used + 1, name);
}

}  // namespace

void buildPath(const char* name, char* out, int mode) {
  // ".LOG" is tested before the full-path rule, so "C:\A.LOG" goes to the log directory. strstr is
  // case-sensitive, so ".log" does not match.
  if (mode == 210 || mode == 211) {
    buildPicturePath(name, out);
  } else if (strstr(name, ".LOG") != nullptr) {
    formatPath(out, "%s\\%s", logDirectory, name);
  } else if (isFullPath(name)) {
    formatPath(out, "%s", name);
  } else {
    formatPath(out, "%s\\%s", dataDirectory, name);
  }
}
