// Shared set-up of the fuzz targets: one temporary hotel per fuzzing process (a copy of a demo
// hotel that mkhotel writes once into the build folder), configured the way the service's
// process entry configures itself, and a socket pair through which one request, and whatever
// the client streams after it, runs the service's whole path for its command.
//
// Everything here runs on the fuzzer's thread, except the client side of an exchange, which
// runs on a short-lived thread of its own so that large replies never block the service side.
#pragma once

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "data/db_connection.h"
#include "files/host_commands.h"
#include "files/transfer.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "service/db_worker.h"
#include "service/process_values.h"
#include "service/request_record.h"
#include "service/startup.h"
#include "service/transport.h"

namespace fuzzing {

namespace fs = std::filesystem;

inline std::string& rootFolder() {
  static std::string root;
  return root;
}

inline void removeRoot() {
  if (!rootFolder().empty()) fs::remove_all(rootFolder());
}

// The demo hotel the targets copy: small, so that a refresh is cheap.
inline std::string demoHotel() {
  std::string demo = std::string(HOTEL_BUILD_DIR) + "/fuzz-hotel";
  if (!fs::exists(demo + "/SYSTEM.DBF")) {
    std::string command = std::string(HOTEL_BUILD_DIR) + "/mkhotel " + demo +
                          " --rooms 10 --days 3 --seed 5 --end 20261201 >/dev/null";
    if (system(command.c_str()) != 0) fprintf(stderr, "fuzz: mkhotel failed\n");
  }
  return demo;
}

// Copies the demo hotel's files over the data folder again (tables the previous inputs
// changed, deleted or renamed); files the inputs created stay.
inline void refreshTables() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(demoHotel(), ignored))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), fs::path(dataDirectory) / entry.path().filename(),
                    fs::copy_options::overwrite_existing, ignored);
}

// Creates the hotel and configures the process for it once: the data folder, the registry
// file, the data source, the offset clock, short client waits. Returns the data folder.
inline const char* setUpHotel() {
  if (!rootFolder().empty()) return dataDirectory;
  // Under $TMPDIR, which the fuzz runner points at a folder it removes: libFuzzer often ends
  // the process without running exit handlers.
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                       "/hotel-fuzz-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) abort();
  rootFolder() = folder;
  atexit(removeRoot);
  std::string data = rootFolder() + "/data";
  fs::create_directories(data);
  fs::create_directories(rootFolder() + "/etc");
  std::string registry = rootFolder() + "/registry.ini";
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WinSys]\nDataPath="
                          << data << "\n[Drives]\nD=" << data << "\n";
  setenv("ODBCSYSINI", (rootFolder() + "/etc").c_str(), 1);
  platform::setRegistryFile(registry.c_str());
  platform::setClockOffsetMode(true);
  setClientWaitMs(20);
  if (loadConfiguration() != 0) abort();
  refreshTables();
  readHotelName();
  return dataDirectory;
}

// Refreshes the tables every `period` calls.
inline void refreshEvery(int period) {
  static int calls = 0;
  if (++calls % period == 0) refreshTables();
}

// What the listener does with a received record, on this thread: database and transfer
// workers run here instead of on threads of their own.
inline void serveReceived(uint32_t connection, RequestRecord& record) {
  record.connection = connection;
  switch (record.command) {
    case kCmdDatabase:
    case kCmdDatabase2: databaseWorker(new RequestRecord(record)); return;
    case kCmdDownload: downloadWorker(new RequestRecord(record)); return;
    case kCmdUpload: uploadWorker(new RequestRecord(record)); return;
    case kCmdHost: serveHostCommand(&record); break;
    case kCmdBusinessDate: getBusinessDate(record.text); break;
    default: break;
  }
  sendReply(connection, &record);
  closeConnection(connection);
}

// One exchange through a socket pair: the client sends `bytes` (the request record and what
// follows it), ends its side and reads everything until the service closes.
inline void exchange(const void* bytes, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
  std::thread client([&] {
    const char* at = static_cast<const char*>(bytes);
    size_t left = size;
    while (left > 0) {
      ssize_t sent = send(pair[0], at, left, MSG_NOSIGNAL);
      if (sent <= 0) break;
      at += sent, left -= static_cast<size_t>(sent);
    }
    shutdown(pair[0], SHUT_WR);
    char sink[65536];
    while (recv(pair[0], sink, sizeof sink, 0) > 0) {
    }
  });
  uint32_t connection = openConnection(pair[1]);
  RequestRecord record;
  memset(&record, 0, sizeof record);
  if (receiveRequest(connection, &record))
    serveReceived(connection, record);
  else
    closeConnection(connection);
  client.join();
  close(pair[0]);
}

}  // namespace fuzzing
