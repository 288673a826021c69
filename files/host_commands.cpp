/*
 * Runs the small host sub-commands a RequestRecord carries, picked by subCommand in
 * serveHostCommand. Each handler first copies the record's text or long aux name into a
 * NUL-terminated local with copyBounded, since the record fields need not end in a NUL. It then
 * builds a host path under dataDirectory or through buildPath, and reports back only through the
 * record: status, and for a listing also text, rowCount and dataLength. No handler sends or closes
 * anything.
 */
#include "files/host_commands.h"

#include <cstdio>
#include <cstring>

#include "data/system_counters.h"
#include "files/path_builder.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "service/log.h"
#include "service/process_values.h"

namespace {

// "%s\%s" of the data directory and a name into a buffer; false when it does not fit.
bool dataPath(char* out, size_t capacity, const char* name) {
  int n = snprintf(out, capacity, "%s\\%s", dataDirectory, name);
  // A negative n is an encoding error; n equal to or above capacity means snprintf cut the path
  // short.
  return n >= 0 && static_cast<size_t>(n) < capacity;
}

}  // namespace

void deleteFileCommand(RequestRecord* rec) {
  char name[kAuxNameSpan + 1];
  copyBounded(name, sizeof name, longAuxName(rec), kAuxNameSpan);
  // Mode 203 is not a picture mode, so the name goes to the log directory, is taken as a full
  // path, or is placed under the data directory; a path too long for the buffer leaves text empty.
  buildPath(name, rec->text, 203);
  // The empty check keeps an overlong name from reaching the file layer. Here success is 1 and
  // failure 0, unlike the rename's 0 and -1.
  rec->status = (rec->text[0] != '\0' && platform::fileDelete(rec->text)) ? 1 : 0;
}

void renameFileCommand(RequestRecord* rec) {
  char oldName[kAuxNameSpan + 1];
  char newName[sizeof rec->text + 1];
  copyBounded(oldName, sizeof oldName, longAuxName(rec), kAuxNameSpan);
  copyBounded(newName, sizeof newName, rec->text, sizeof rec->text);
  char oldPath[kPathSize];
  char newPath[kPathSize];
  // Short-circuiting means an overlong old or new name skips the move. fileMove refuses a target
  // that already exists, so the rename never overwrites.
  bool ok = dataPath(oldPath, sizeof oldPath, oldName) && dataPath(newPath, sizeof newPath, newName) &&
            platform::fileMove(oldPath, newPath);
  rec->status = ok ? 0 : -1;
}

void errorLogCommand(RequestRecord* rec) {
  char line[sizeof rec->text + 1];
  copyBounded(line, sizeof line, rec->text, sizeof rec->text);
  writeLogLine(kErrorLog, line);
  rec->status = 0;
}

// Names run together in text with no separator; the listing stops at the last name that fits
// (with the NUL) and counts only the names written.
void listDirectoryCommand(RequestRecord* rec) {
  // Set first so that every early return, from an overlong pattern or from no match, reports no
  // file.
  rec->status = kStatusNoFile;
  char pattern[sizeof rec->text + 1];
  copyBounded(pattern, sizeof pattern, rec->text, sizeof rec->text);
  char search[512];
  if (!dataPath(search, sizeof search, pattern)) return;
  platform::FindData found;
  platform::FindHandle find = platform::findFirst(search, &found);
  if (find == nullptr) return;
  size_t used = 0;
  int32_t count = 0;
  do {
    size_t n = strlen(found.name);
    // The test uses >= so one byte stays free for the NUL. With 10 bytes of text left, a 10-byte
    // name stops the listing.
    if (used + n >= sizeof rec->text) break;
    memcpy(rec->text + used, found.name, n);
    used += n;
    ++count;
  } while (platform::findNext(find, &found));
  platform::findClose(find);
  // used is below sizeof text here, so the terminator always fits.
  rec->text[used] = '\0';
  rec->rowCount = count;
  rec->dataLength = static_cast<int16_t>(used);
  rec->status = 0;
}

void runCompanionCommand(RequestRecord* rec) {
  char arguments[sizeof rec->text + 1];
  copyBounded(arguments, sizeof arguments, rec->text, sizeof rec->text);
  // A result of 32 or less returns and leaves status as the record brought it.
  if (platform::startProgram("Vort.EXE", arguments, dataDirectory) <= 32) return;
  while (platform::isProcessRunning("VORT.EXE")) platform::sleepMs(10);
  rec->status = 0;
}

void serveHostCommand(RequestRecord* rec) {
  // Sub-commands 1, 2 and 3 share one handler.
  switch (rec->subCommand) {
    case 1:
    case 2:
    case 3: nextSequenceNumber(rec); break;
    case 4: nextStampNumber(rec); break;
    case 203: deleteFileCommand(rec); break;
    case 204: renameFileCommand(rec); break;
    case 400: errorLogCommand(rec); break;
    case 402: listDirectoryCommand(rec); break;
    case 425: runCompanionCommand(rec); break;
    default: break;
  }
}
