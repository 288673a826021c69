// Test harness for the service: a temporary hotel (data folder with a minimal SYSTEM.DBF,
// working folder, registry file, ODBC ini folder), the built socketserver started on a free
// port with short waits and the offset clock, and small TCP helpers.
//
// One harness per test; it kills a server still running and removes its folders on
// destruction. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/request_record.h"

// A Visual FoxPro table with one C field HOTEL of the given width and one record.
std::string systemDbfBytes(const std::string& hotel, int width = 30);

// A record of the given command and sub-command with text copied in (cut to fit), every
// other byte zero.
RequestRecord makeRequest(int16_t command, int16_t subCommand, const std::string& text = "");

// A port nobody listens on right now.
uint16_t freePort();

// Client side of one connection (plain blocking socket).
class Client {
 public:
  explicit Client(uint16_t port);  // connects; ok() tells whether it worked
  ~Client();
  bool ok() const { return fd_ >= 0; }
  bool sendBytes(const void* bytes, size_t length);
  // Receives up to length bytes, waiting at most timeoutMs overall: the byte count; stops at
  // the peer's close (closed() is then true).
  size_t receive(void* buffer, size_t length, int timeoutMs);
  bool closed() const { return closed_; }
  void close();

 private:
  int fd_ = -1;
  bool closed_ = false;
};

struct ServerSettings {
  bool dataPath = true;   // registry holds DataPath
  bool systemDbf = true;  // SYSTEM.DBF in the data folder
  bool systemDbfInWorkDir = false;
  int workerWaitMs = 3000;
  int idleWaitMs = 200;
  int clientWaitMs = 500;
  int workerDelayMs = 0;  // the test-only slow database worker
  std::string odbcIni;    // initial contents of the ODBC ini file ("" = none)
};

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);

class ServerHarness {
 public:
  explicit ServerHarness(const ServerSettings& settings = ServerSettings());
  ~ServerHarness();

  // Starts the server; true once it answers a 401 (false if it exits or stays silent).
  bool start(const std::vector<std::string>& extraArgs = {});
  // Starts it and waits for its exit: the exit status (or -1).
  int runToExit(int timeoutMs);
  // Sends a signal and waits up to timeoutMs for the exit: the exit status, or -1.
  int stop(int signal, int timeoutMs);
  int waitExit(int timeoutMs);

  // One request and its whole reply; false when no full reply came.
  bool exchange(const RequestRecord& request, RequestRecord* reply);

  uint16_t port() const { return port_; }
  int pid() const { return pid_; }  // the running server's process id, or -1
  const std::string& root() const { return root_; }
  std::string dataDir() const { return root_ + "/data"; }
  std::string workDir() const { return root_ + "/work"; }
  std::string odbcIniPath() const { return root_ + "/etc/odbc.ini"; }
  std::string serviceLogPath() const;  // in LOG, or in the working folder without DataPath
  std::string readLog() const { return readWholeFile(serviceLogPath()); }
  // Starts on the port of another harness's server (port in use).
  void usePortOf(const ServerHarness& other) { port_ = other.port_; }
  std::string stderrText() const;

  // Writes an executable Vort.EXE into the data folder that appends its arguments, one
  // line per start, to vort.log there.
  void installCompanion();
  // The lines vort.log holds now.
  std::vector<std::string> companionStarts() const;

 private:
  std::vector<std::string> commandLine(const std::vector<std::string>& extraArgs) const;
  bool spawn(const std::vector<std::string>& args);

  ServerSettings settings_;
  std::string root_;
  uint16_t port_ = 0;
  int pid_ = -1;
  int exitStatus_ = -1;
};

// Fills a data folder with the demo hotel of mkhotel (20 rooms, the 10 business days before
// 2026-12-01, seed 3), generated once per test program and copied. False when mkhotel failed.
bool installDemoHotel(const std::string& dataDir);

// Polls until the predicate holds or timeoutMs passes.
bool eventually(int timeoutMs, const std::function<bool()>& check);
