// Companion programs: finding an executable by name, splitting its command line, starting it
// in a folder, reaping it, and looking for running processes by name in /proc.
//
// Every child gets a detached reaper thread, so that no ended child lingers as a zombie.
// Any thread may call these functions.
#include "platform/process.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace platform {
namespace {

const int kStarted = 42;
const int kNotFound = 2;
const int kStartFailed = 31;

// ASCII upper case; a GBK double-byte character is left as it is.
std::string upperAscii(const std::string& s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = out[i];
    if (c >= 0x81 && c <= 0xFE) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    }
  }
  return out;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The executable of folder named `name` ignoring case (the exact name first).
bool findInFolder(const std::string& folder, const std::string& name, std::string* found) {
  std::string exact = folder + "/" + name;
  if (isExecutableFile(exact)) {
    *found = exact;
    return true;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  std::string wanted = upperAscii(name), best;
  while (struct dirent* e = readdir(dir)) {
    std::string candidate = folder + "/" + e->d_name;
    if (upperAscii(e->d_name) == wanted && (best.empty() || candidate < best) &&
        isExecutableFile(candidate)) {
      best = candidate;
    }
  }
  closedir(dir);
  if (best.empty()) return false;
  *found = best;
  return true;
}

bool findProgram(const std::string& file, const std::string& workDir, std::string* found) {
  size_t slash = file.rfind('/');
  if (slash != std::string::npos) {  // a name with a folder: only that folder
    std::string folder = file.substr(0, slash);
    if (folder.empty())
      folder = "/";
    else if (folder[0] != '/')
      folder = workDir + "/" + folder;
    return findInFolder(folder, file.substr(slash + 1), found);
  }
  if (!workDir.empty() && findInFolder(workDir, file, found)) return true;
  const char* path = getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && findInFolder(folder, file, found)) return true;
    start = end + 1;
  }
  return false;
}

void* reapChild(void* raw) {
  pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(raw));
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

// A detached thread that waits for the child. It blocks every signal, so that a signal meant
// for the process (a stop control) is never delivered to it.
void startReaper(pid_t pid) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t reaper;
  if (pthread_create(&reaper, nullptr, reapChild,
                     reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0) {
    pthread_detach(reaper);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

// Splits a command line as the original platform does: blanks separate arguments outside
// quotes; 2n backslashes before a quote give n and the quote groups, 2n+1 give n and a
// literal quote; other backslashes are literal; inside quotes, "" gives a literal quote and
// leaves the group, """ a literal quote within it.
std::vector<std::string> splitCommandLine(const char* line) {
  std::vector<std::string> args;
  if (!line) return args;
  const char* s = line;
  while (*s == ' ' || *s == '\t') ++s;
  std::string current;
  bool inArg = false;
  int quotes = 0;      // odd while inside quotes
  size_t slashes = 0;  // backslashes just seen
  while (*s) {
    char c = *s;
    if ((c == ' ' || c == '\t') && quotes == 0) {
      args.push_back(current);
      current.clear();
      inArg = false;
      slashes = 0;
      while (*s == ' ' || *s == '\t') ++s;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      current += c;
      ++slashes;
      ++s;
      continue;
    }
    if (c != '"') {
      current += c;
      slashes = 0;
      ++s;
      continue;
    }
    current.resize(current.size() - slashes / 2);
    ++s;
    if (slashes % 2 == 1) {
      current.back() = '"';
    } else {
      ++quotes;
    }
    slashes = 0;
    while (*s == '"') {  // runs of quotes: every third one is literal
      if (++quotes == 3) {
        current += '"';
        quotes = 0;
      }
      ++s;
    }
    if (quotes == 2) quotes = 0;
  }
  if (inArg) args.push_back(current);
  return args;
}

int startProgram(const char* file, const char* arguments, const char* workDir) {
  if (!file || !*file) return kNotFound;
  std::string name(file), folder(workDir ? workDir : "");
  for (char& c : name)
    if (c == '\\') c = '/';
  for (char& c : folder)
    if (c == '\\') c = '/';
  std::string program;
  if (!findProgram(name, folder, &program)) return kNotFound;

  std::vector<std::string> args = splitCommandLine(arguments);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no blocked signals and default actions (the service blocks its
  // control signals and ignores SIGPIPE; neither should pass to the program).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGPWR}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return kStartFailed;

  startReaper(pid);
  return kStarted;
}

namespace {

// The first `limit` bytes of a /proc file.
std::string readProcFile(const std::string& path, size_t limit) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return std::string();
  std::string data(limit, '\0');
  size_t n = fread(data.data(), 1, limit, f);
  fclose(f);
  data.resize(n);
  return data;
}

bool isZombie(const std::string& pidFolder) {
  std::string stat = readProcFile(pidFolder + "/stat", 512);
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

bool isProcessRunning(const char* upperName) {
  if (!upperName || !*upperName) return false;
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (!found) {
    struct dirent* e = readdir(proc);
    if (!e) break;
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string folder = std::string("/proc/") + e->d_name;
    std::string comm = readProcFile(folder + "/comm", 64);
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    std::string command = readProcFile(folder + "/cmdline", 4096);
    std::string argv0 = command.substr(0, command.find('\0'));
    std::string base =
        argv0.substr(argv0.rfind('/') == std::string::npos ? 0 : argv0.rfind('/') + 1);
    if ((upperAscii(comm) == upperName || (!base.empty() && upperAscii(base) == upperName)) &&
        !isZombie(folder)) {
      found = true;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace platform
