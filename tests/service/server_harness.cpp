// The service test harness: temporary hotel folders, the server process, TCP clients.
#include "tests/service/server_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "service/log.h"

namespace fs = std::filesystem;

// A missing file gives an empty string, because nothing can be streamed from an unopened buffer.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  // Binary mode writes bytes unchanged, and trunc replaces any earlier contents.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool eventually(int timeoutMs, const std::function<bool()>& check) {
  // The check always runs at least once. A false result is returned only once the deadline has
  // passed, with polls 20 ms apart.
  int64_t end = platform::monotonicMs() + timeoutMs;
  while (!check()) {
    if (platform::monotonicMs() > end) return false;
    platform::sleepMs(20);
  }
  return true;
}

std::string systemDbfBytes(const std::string& hotel, int width) {
  // The header is 32 + 32 + 264 = 328 bytes, and a record is one flag byte plus the field. The
  // buffer adds one trailing byte, so width 30 gives 328 + 31 + 1 = 360.
  const int headerLength = 32 + 32 + 264;
  const int recordLength = 1 + width;
  std::string bytes(headerLength + recordLength + 1, '\0');
  unsigned char* b = reinterpret_cast<unsigned char*>(bytes.data());
  b[0] = 0x30;
  b[1] = 126, b[2] = 12, b[3] = 12;
  b[4] = 1;  // one record
  // Lengths are stored low byte first, for example 328 = 0x48 then 0x01.
  b[8] = headerLength & 0xFF, b[9] = headerLength >> 8;
  b[10] = recordLength & 0xFF, b[11] = recordLength >> 8;
  b[29] = 0x7A;
  memcpy(b + 32, "HOTEL", 5);
  b[32 + 11] = 'C';
  b[32 + 12] = 1;  // displacement
  b[32 + 16] = static_cast<unsigned char>(width);
  b[64] = 0x0D;
  // The record starts with a blank flag byte, then the name cut to the width and padded with
  // spaces.
  std::string record = " " + hotel.substr(0, width);
  record.resize(recordLength, ' ');
  memcpy(b + headerLength, record.data(), recordLength);
  b[headerLength + recordLength] = 0x1A;
  return bytes;
}

RequestRecord makeRequest(int16_t command, int16_t subCommand, const std::string& text) {
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = command;
  record.subCommand = subCommand;
  // At most sizeof text - 1 bytes are copied onto the zeroed record, so a zero byte always ends
  // the text.
  memcpy(record.text, text.data(), std::min(text.size(), sizeof record.text - 1));
  return record;
}

uint16_t freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind lets the kernel pick one; getsockname then reads back the chosen
  // port before the socket is closed.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

Client::Client(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a failed connect the descriptor is closed and set to -1, which is what ok() reports.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

Client::~Client() { close(); }

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Client::sendBytes(const void* bytes, size_t length) {
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    // MSG_NOSIGNAL turns a send to a closed peer into a failed return instead of SIGPIPE. The loop
    // resends whatever a partial send left.
    ssize_t done = ::send(fd_, next, length, MSG_NOSIGNAL);
    if (done <= 0) return false;
    next += done;
    length -= done;
  }
  return true;
}

size_t Client::receive(void* buffer, size_t length, int timeoutMs) {
  size_t got = 0;
  int64_t end = platform::monotonicMs() + timeoutMs;
  // The deadline is shared across all reads. A poll timeout breaks out without setting closed_, so
  // callers can tell a silent peer from a closed one.
  while (got < length && fd_ >= 0) {
    int left = static_cast<int>(end - platform::monotonicMs());
    pollfd wait = {fd_, POLLIN, 0};
    if (left <= 0 || poll(&wait, 1, left) <= 0) break;
    ssize_t done = recv(fd_, static_cast<char*>(buffer) + got, length - got, 0);
    // recv returning 0 (orderly close) or an error marks the connection closed; the bytes already
    // gathered are still returned.
    if (done <= 0) {
      closed_ = true;
      break;
    }
    got += done;
  }
  return got;
}

ServerHarness::ServerHarness(const ServerSettings& settings) : settings_(settings) {
  char pattern[] = "/tmp/hotel-service-XXXXXX";
  root_ = mkdtemp(pattern);
  // The port is chosen here, before start, so usePortOf can replace it in time.
  fs::create_directories(dataDir());
  fs::create_directories(workDir());
  fs::create_directories(root_ + "/etc");
  std::string registry = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WinSys]\n";
  // Without settings.dataPath the registry section has no DataPath line, which sends the server's
  // log to the working folder.
  if (settings.dataPath) registry += "DataPath=" + dataDir() + "\n";
  writeWholeFile(root_ + "/registry.ini", registry);
  std::string table = systemDbfBytes("Grand Hotel");
  if (settings.systemDbf) writeWholeFile(dataDir() + "/SYSTEM.DBF", table);
  if (settings.systemDbfInWorkDir) writeWholeFile(workDir() + "/SYSTEM.DBF", table);
  // An empty odbcIni writes no file at all, instead of an empty one.
  if (!settings.odbcIni.empty()) writeWholeFile(odbcIniPath(), settings.odbcIni);
  port_ = freePort();
}

ServerHarness::~ServerHarness() {
  // A server still running is killed and reaped so that no child outlives the test. Folder removal
  // ignores errors.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::vector<std::string> ServerHarness::commandLine(const std::vector<std::string>& extra) const {
  std::vector<std::string> args = {HOTEL_BUILD_DIR "/socketserver",
                                   "--registry",
                                   root_ + "/registry.ini",
                                   "--port",
                                   std::to_string(port_),
                                   "--clock",
                                   "offset",
                                   "--worker-wait-ms",
                                   std::to_string(settings_.workerWaitMs),
                                   "--idle-wait-ms",
                                   std::to_string(settings_.idleWaitMs),
                                   "--client-wait-ms",
                                   std::to_string(settings_.clientWaitMs)};
  // The delay flag is only passed when positive. Extra arguments go last, after every standard
  // option.
  if (settings_.workerDelayMs > 0) {
    args.push_back("--test-only-worker-delay-ms");
    args.push_back(std::to_string(settings_.workerDelayMs));
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

bool ServerHarness::spawn(const std::vector<std::string>& args) {
  std::string err = root_ + "/stderr.txt";
  std::string etc = root_ + "/etc";
  std::string work = workDir();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // ODBCSYSINI points the ODBC library at root_/etc, so odbc.ini there is the file the server
    // reads and rewrites.
    setenv("ODBCSYSINI", etc.c_str(), 1);
    unsetenv("NOTIFY_SOCKET");
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both stdout and stderr go to stderr.txt, which stderrText returns.
    dup2(errFd, 2);
    dup2(errFd, 1);
    // Running in the working folder puts relative paths there. Exit codes 120 for a failed chdir
    // and 121 for a failed exec tell these failures apart from the server's own codes.
    if (chdir(work.c_str()) != 0) _exit(120);
    execv(argv[0], argv.data());
    _exit(121);
  }
  pid_ = pid;
  return true;
}

bool ServerHarness::start(const std::vector<std::string>& extraArgs) {
  if (!spawn(commandLine(extraArgs))) return false;
  RequestRecord request = {}, reply;
  request.command = kCmdGetClock;
  return eventually(5000,
                    [&] {
                      // An exited server ends the polling early. waitExit has already cleared
                      // pid_, so the pid_ > 0 test below makes start return false. For example, a
                      // bad option leaves exit status 2 cached for a later waitExit.
                      if (waitExit(0) != -1) return true;  // gave up: exited
                      return exchange(request, &reply);
                    }) &&
         pid_ > 0;
}

int ServerHarness::runToExit(int timeoutMs) {
  if (!spawn(commandLine({}))) return -1;
  return waitExit(timeoutMs);
}

int ServerHarness::waitExit(int timeoutMs) {
  // With no child, the cached status is returned, so repeated calls after the exit give the same
  // value.
  if (pid_ <= 0) return exitStatus_;
  int64_t end = platform::monotonicMs() + timeoutMs;
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A signal death is reported as 128 + signal number, for example SIGKILL gives 137.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitStatus_;
    }
    // A zero timeout checks exactly once. -1 means the process is still running.
    if (platform::monotonicMs() >= end) break;
    platform::sleepMs(10);
  } while (true);
  return -1;
}

int ServerHarness::stop(int signal, int timeoutMs) {
  if (pid_ > 0) kill(pid_, signal);
  return waitExit(timeoutMs);
}

bool ServerHarness::exchange(const RequestRecord& request, RequestRecord* reply) {
  // Each exchange uses a fresh connection, and true needs a full record within 10 s.
  Client client(port_);
  if (!client.ok() || !client.sendBytes(&request, sizeof request)) return false;
  return client.receive(reply, sizeof *reply, 10000) == sizeof *reply;
}

std::string ServerHarness::serviceLogPath() const {
  // This mirrors where the server writes its log: LOG under the data folder with DataPath,
  // otherwise the working folder.
  return (settings_.dataPath ? dataDir() + "/LOG/" : workDir() + "/") + kServiceLog;
}

std::string ServerHarness::stderrText() const { return readWholeFile(root_ + "/stderr.txt"); }

void ServerHarness::installCompanion() {
  std::string path = dataDir() + "/Vort.EXE";
  // The script appends to vort.log in its own working directory. companionStarts only sees lines
  // when it is started from the data folder.
  writeWholeFile(path, "#!/bin/sh\necho \"$@\" >> vort.log\n");
  chmod(path.c_str(), 0755);
}

std::vector<std::string> ServerHarness::companionStarts() const {
  std::vector<std::string> lines;
  std::istringstream in(readWholeFile(dataDir() + "/vort.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

// The demo hotel generated once; removed when the test program ends.
struct DemoHotelCache {
  std::string folder;
  ~DemoHotelCache() {
    std::error_code ignored;
    // The cache is a function-local static, so this runs at program exit and removes the generated
    // folder once.
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

}  // namespace

bool installDemoHotel(const std::string& dataDir) {
  static DemoHotelCache cache;
  // After a failed generation the folder stays empty, so the next call tries mkhotel again.
  if (cache.folder.empty()) {
    char pattern[] = "/tmp/hotel-demo-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    std::string command = std::string(HOTEL_BUILD_DIR "/mkhotel ") + pattern +
                          " --rooms 20 --days 10 --seed 3 --end 20261201 > /dev/null";
    if (std::system(command.c_str()) != 0) {
      fs::remove_all(pattern);
      return false;
    }
    cache.folder = pattern;
  }
  std::error_code error;
  // If the iterator cannot open the folder, the loop body never runs and the returned !error is
  // false. A failed copy stops at the first file.
  for (const auto& entry : fs::directory_iterator(cache.folder, error)) {
    fs::copy_file(entry.path(), fs::path(dataDir) / entry.path().filename(),
                  fs::copy_options::overwrite_existing, error);
    if (error) return false;
  }
  return !error;
}
