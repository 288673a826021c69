// The registry file: an INI file read afresh on every lookup (it is read a handful of times
// at start-up and for drive paths). The chosen file name is process-wide, guarded by a mutex.
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace platform {
namespace {

// Guards g_file and g_fileSet, which setRegistryFile writes and currentFile reads from any thread.
std::mutex g_mutex;
std::string g_file;
// Set only for a non-empty path, so setRegistryFile(nullptr) or "" brings back the environment or
// default choice.
bool g_fileSet = false;

// Only ASCII a-z are folded to upper case; other bytes must match exactly.
bool equalsIgnoreCase(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return s.substr(b, e - b);
}

// Returns a copy made under the lock, so a concurrent setRegistryFile cannot change the text while
// a caller uses it.
std::string currentFile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_fileSet) return g_file;
  const char* env = getenv("SOCKETSERVER_REGISTRY");
  if (env && *env) return env;
  return "/etc/socketserver/registry.ini";
}

// Reads one line of any length; false at the end of the file.
bool readLine(FILE* f, std::string* line) {
  line->clear();
  int c;
  while ((c = fgetc(f)) != EOF) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return !line->empty();
}

}  // namespace

void setRegistryFile(const char* path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_file = path ? path : "";
  g_fileSet = path && *path;
}

const char* registryFile() {
  // Each thread has its own copy, so the pointer stays valid until that thread calls again.
  static thread_local std::string name;
  name = currentFile();
  return name.c_str();
}

int registryReadValue(const char* section, const char* name, char* out, size_t capacity) {
  if (!section || !name) return kRegistryNotFound;
  FILE* f = fopen(currentFile().c_str(), "rb");
  if (!f) return kRegistryNotFound;
  std::string line;
  bool inSection = false;
  bool found = false;
  std::string value;
  // Stops at the first match, so a repeated name later in the file is ignored; a repeated section
  // header switches matching back on.
  while (!found && readLine(f, &line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      size_t close = t.rfind(']');
      // A header without ']' matches no section, so its lines are skipped until the next header.
      inSection =
          close != std::string::npos && equalsIgnoreCase(trim(t.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    // The first '=' splits, so "Path = a=b" gives name "Path" and value "a=b".
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (equalsIgnoreCase(trim(t.substr(0, eq)), name)) {
      value = trim(t.substr(eq + 1));
      found = true;
    }
  }
  fclose(f);
  if (!found) return kRegistryNotFound;
  // A null out or zero capacity reports only that the value exists. Example: capacity 4 and value
  // "abcdef" give "abc".
  if (out && capacity > 0) {
    size_t n = value.size() < capacity - 1 ? value.size() : capacity - 1;
    memcpy(out, value.data(), n);
    out[n] = '\0';
  }
  return 0;
}

}  // namespace platform
