// The in-process service of the reliability tests.
#include "tests/reliability/inproc_service.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/fault.h"
#include "platform/net.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "service/listener.h"
#include "service/process_values.h"
#include "service/startup.h"
#include "service/transport.h"
#include "sql/engine.h"
#include "tests/service/server_harness.h"

namespace fs = std::filesystem;

// mkdtemp replaces the six X's with a unique suffix and creates the folder; when it fails, root_
// stays empty, so start() returns false and the destructor removes nothing.
InProcessService::InProcessService() {
  char folder[] = "/tmp/hotel-reliability-XXXXXX";
  if (mkdtemp(folder) != nullptr) root_ = folder;
}

// The listener thread is joined before the faults are cleared and the folder tree is removed.
InProcessService::~InProcessService() {
  stop();
  platform::clearFileFaults();
  if (!root_.empty()) fs::remove_all(root_);
}

// The steps run in a fixed order: the demo tables are installed first. A registry file then maps
// both the data path and drive D to the data folder, and ODBCSYSINI points at etc. The offset
// clock, the 300 ms client wait and the listener settings are set next. Only after all of these
// are in place is the configuration loaded.
bool InProcessService::start() {
  if (root_.empty()) return false;
  fs::create_directories(dataDir());
  fs::create_directories(root_ + "/etc");
  if (!installDemoHotel(dataDir())) return false;
  std::string registry = root_ + "/registry.ini";
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WinSys]\nDataPath="
                          << dataDir() << "\n[Drives]\nD=" << dataDir() << "\n";
  setenv("ODBCSYSINI", (root_ + "/etc").c_str(), 1);
  platform::setRegistryFile(registry.c_str());
  platform::setClockOffsetMode(true);
  setClientWaitMs(300);
  ListenerSettings settings;
  settings.workerWaitMs = 5000;
  settings.idleWaitMs = 50;
  setListenerSettings(settings);
  if (loadConfiguration() != 0 || readHotelName() != 0) return false;
  // A port that freePort reports can be taken before listenTcp binds it, so up to 20 ports are
  // tried, each with a backlog of 5.
  for (int attempt = 0; attempt < 20 && listener_ < 0; ++attempt) {
    port_ = freePort();
    listener_ = platform::listenTcp(port_, 5);
  }
  if (listener_ < 0) return false;
  setCurrentServiceState(platform::kServiceRunning);
  // The lambda gets a copy of the socket, so the thread never reads listener_, which stop() later
  // resets to -1.
  int socket = listener_;
  loop_ = std::thread([socket] { listenerLoop(socket); });
  RequestRecord reply;
  // Success means the loop has already answered a clock request with a whole reply and status 0.
  return exchange(makeRequest(kCmdGetClock, 0), &reply) && reply.status == 0;
}

// This returns at once when no loop is running, so stop() followed by the destructor is harmless.
// The loop is joined after the state turns stopped, and only then is the listening socket closed.
void InProcessService::stop() {
  if (!loop_.joinable()) return;
  setCurrentServiceState(platform::kServiceStopped);
  loop_.join();
  platform::closeSocket(listener_);
  listener_ = -1;
}

// Each exchange opens its own connection. The reply is zeroed first, so a short or missing receive
// leaves no stale bytes in it.
bool InProcessService::exchange(const RequestRecord& request, RequestRecord* reply) {
  Client client(port_);
  memset(reply, 0, sizeof *reply);
  return client.sendBytes(&request, sizeof request) &&
         client.receive(reply, sizeof *reply, 5000) == sizeof *reply;
}

// The count includes the descriptor that this iteration itself holds open, so it is only
// meaningful against another count taken the same way.
int openDescriptorCount() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// atoi skips the tab after "Threads:". When the line is absent, the result is -1.
int threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return atoi(line.c_str() + 8);
  return -1;
}

// The header fields are little-endian: the record count is at bytes 4–7, the header length at 8–9
// and the record length at 10–11. With header 66, record 20 and count 3, expected is 126. Sizes
// from 126 to 147 pass; 125 and 148 fail.
bool tableIsWhole(const std::string& path, std::string* why) {
  std::string bytes = readWholeFile(path);
  if (bytes.size() < 32) {
    *why = "no header";
    return false;
  }
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  uint64_t count = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint64_t>(b[7]) << 24);
  uint64_t headerLength = b[8] | (b[9] << 8), recordLength = b[10] | (b[11] << 8);
  // The counted records must all be there; an append cut short before its count was written
  // may leave at most one record (and the end mark) beyond them, which the next append reuses.
  uint64_t expected = headerLength + count * recordLength;
  if (recordLength == 0 || bytes.size() < expected || bytes.size() > expected + recordLength + 1) {
    *why = "size " + std::to_string(bytes.size()) + " but the header says " +
           std::to_string(expected) + " for the counted records";
    return false;
  }
  for (uint64_t n = 0; n < count; ++n) {
    // Each counted record must begin with ' ' or '*'.
    char flag = bytes[headerLength + n * recordLength];
    if (flag != ' ' && flag != '*') {
      *why = "record " + std::to_string(n + 1) + " starts with a byte that is no deletion flag";
      return false;
    }
  }
  // The last check is a full read by the SQL engine, with the table name taken as the file name
  // without its extension, in its own folder.
  fs::path file(path);
  sql::ResultSet result;
  long long rows = 0;
  sql::SqlError error;
  std::string query = "SELECT * FROM " + file.stem().string();
  if (sql::executeStatement(file.parent_path().string(), query, &result, &rows, &error) != 0) {
    *why = "the SQL engine cannot read it: " + error.text;
    return false;
  }
  return true;
}
