// Service paths to host paths: separators, drive letters, case-insensitive names and the
// confinement of every path to one folder tree; also the wildcard search of one folder.
//
// The confinement root is process-wide, set at start-up; a mutex guards it anyway so that
// tests may change it. Find handles belong to their caller.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/registry.h"

namespace platform {
namespace {

std::mutex g_rootMutex;
std::string g_root;  // as given; empty: the working directory

unsigned char upperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Names compared ignoring ASCII letter case; a GBK double-byte character (lead byte
// 0x81-0xFE and the byte after it) compares exactly, so a trail byte is never case-folded.
bool namesEqualIgnoreCase(const char* a, const char* b) {
  while (*a && *b) {
    unsigned char x = *a, y = *b;
    if (x >= 0x81 && x <= 0xFE) {
      if (x != y || a[1] != b[1]) return false;
      if (!a[1]) return true;
      a += 2;
      b += 2;
      continue;
    }
    if (upperAscii(x) != upperAscii(y)) return false;
    ++a;
    ++b;
  }
  return *a == *b;
}

bool realPath(const std::string& path, std::string* out) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return false;
  *out = buffer;
  return true;
}

bool confinementRoot(std::string* out) {
  std::string root;
  {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    root = g_root;
  }
  return realPath(root.empty() ? std::string(".") : root, out);
}

bool isInside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// The POSIX spelling of a service path before its components are resolved: separators
// turned, drives mapped, relative paths joined to the working directory.
int absoluteSpelling(const char* servicePath, std::string* out) {
  std::string path(servicePath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':') {
    unsigned char letter = upperAscii(static_cast<unsigned char>(path[0]));
    if (letter < 'A' || letter > 'Z') return -1;
    char name[2] = {static_cast<char>(letter), 0};
    char folder[PATH_MAX];
    if (registryReadValue("Drives", name, folder, sizeof folder) != 0 || folder[0] != '/')
      return -1;
    *out = std::string(folder) + "/" + path.substr(2);
    return 0;
  }
  if (servicePath[0] == '\\' && servicePath[1] == '\\') return -1;  // network share names
  if (servicePath[0] == '/') {
    *out = path;
    return 0;
  }
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return -1;
  *out = std::string(cwd) + "/" + path;
  return 0;
}

// The entry of folder whose name equals name ignoring case; the smallest such name when
// several do, so that the choice does not depend on directory order.
bool findEntryIgnoringCase(const std::string& folder, const std::string& name, std::string* found) {
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (struct dirent* e = readdir(dir)) {
    if (!namesEqualIgnoreCase(e->d_name, name.c_str())) continue;
    if (!any || strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
    any = true;
  }
  closedir(dir);
  return any;
}

}  // namespace

void setConfinementRoot(const char* root) {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  g_root = root ? root : "";
}

int hostPath(const char* servicePath, std::string* out) {
  if (!servicePath || !out) return -1;
  for (const char* p = servicePath; *p; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20) return -1;
  }
  std::string spelled;
  if (absoluteSpelling(servicePath, &spelled) != 0) return -1;

  // Walk the components: existing ones by their name on disk, the rest as given.
  std::string existing;  // the longest prefix that exists ("" stands for "/")
  std::string rest;      // components below it that do not exist
  size_t pos = 0;
  while (pos < spelled.size()) {
    size_t slash = spelled.find('/', pos);
    if (slash == std::string::npos) slash = spelled.size();
    std::string part = spelled.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (!rest.empty()) {
      if (part == "..") return -1;
      rest += "/" + part;
      continue;
    }
    struct stat st;
    std::string candidate = existing + "/" + part;
    if (lstat(candidate.c_str(), &st) == 0) {
      existing = candidate;
      continue;
    }
    std::string onDisk;
    if (part != ".." && findEntryIgnoringCase(existing, part, &onDisk)) {
      existing += "/" + onDisk;
      continue;
    }
    if (part == "..") return -1;
    rest = part;
  }

  std::string resolved, root;
  if (!realPath(existing.empty() ? std::string("/") : existing, &resolved)) return -1;
  if (!rest.empty()) resolved += (resolved == "/" ? "" : "/") + rest;
  if (!confinementRoot(&root) || !isInside(resolved, root)) return -1;
  *out = resolved;
  return 0;
}

bool wildcardMatch(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  if (strcmp(pattern, "*.*") == 0) return true;
  const char* p = pattern;
  const char* n = name;
  const char* starP = nullptr;  // the pattern after the last '*' seen
  const char* starN = nullptr;  // where that star's run ends for now
  while (*n) {
    size_t width = (static_cast<unsigned char>(*n) >= 0x81 && n[1]) ? 2 : 1;
    if (*p == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    bool same = (*p == '?' && *p) ||
                (width == 1 ? upperAscii(*p) == upperAscii(*n) && *p : strncmp(p, n, 2) == 0);
    if (same) {
      p += (*p == '?') ? 1 : width;
      n += width;
      continue;
    }
    if (!starP) return false;
    p = starP;
    starN += (static_cast<unsigned char>(*starN) >= 0x81 && starN[1]) ? 2 : 1;
    n = starN;
  }
  while (*p == '*') ++p;
  // A trailing ".*" also matches a name that has no extension ("README" against "READ*.*").
  if (p[0] == '.' && p[1] == '*' && !strchr(name, '.')) {
    p += 2;
    while (*p == '*') ++p;
  }
  return *p == '\0';
}

namespace {

struct FindState {
  std::vector<FindData> entries;
  size_t next = 0;
};

bool lessIgnoringCase(const FindData& a, const FindData& b) {
  for (size_t i = 0;; ++i) {
    unsigned char x = upperAscii(a.name[i]), y = upperAscii(b.name[i]);
    if (x != y) return x < y;
    if (!x) return strcmp(a.name, b.name) < 0;
  }
}

}  // namespace

FindHandle findFirst(const char* pattern, FindData* data) {
  if (!pattern || !data) return nullptr;
  std::string service(pattern);
  size_t cut = service.find_last_of("\\/");
  std::string folderPath = cut == std::string::npos ? std::string() : service.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? service : service.substr(cut + 1);
  if (mask.empty() || (cut == std::string::npos && service.size() >= 2 && service[1] == ':')) {
    return nullptr;
  }
  std::string folder;
  if (hostPath(folderPath.empty() ? "." : folderPath.c_str(), &folder) != 0) return nullptr;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return nullptr;
  FindState* state = new FindState;
  while (struct dirent* e = readdir(dir)) {
    if (strlen(e->d_name) >= sizeof data->name || !wildcardMatch(mask.c_str(), e->d_name)) continue;
    FindData found{};
    strcpy(found.name, e->d_name);
    struct stat st;
    std::string full = folder + "/" + e->d_name;
    found.isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    state->entries.push_back(found);
  }
  closedir(dir);
  if (state->entries.empty()) {
    delete state;
    return nullptr;
  }
  std::sort(state->entries.begin(), state->entries.end(), lessIgnoringCase);
  *data = state->entries[0];
  state->next = 1;
  return state;
}

bool findNext(FindHandle find, FindData* data) {
  FindState* state = static_cast<FindState*>(find);
  if (!state || !data || state->next >= state->entries.size()) return false;
  *data = state->entries[state->next++];
  return true;
}

void findClose(FindHandle find) { delete static_cast<FindState*>(find); }

}  // namespace platform
