// The service run inside the test process, so that a test can arm file faults in the
// platform layer (platform/fault.h) and count this process's descriptors and threads: a copy
// of the demo hotel in a temporary folder, configured as the process entry configures itself
// (registry file, data source, offset clock), and the listener loop on a thread of its own
// on a free loopback port.
//
// One object at a time per process (the service's configuration is process-wide). The
// object owns its folders and its listener thread; stop() or the destructor ends the loop
// and removes the folders. Test thread only.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "service/request_record.h"

class InProcessService {
 public:
  InProcessService();
  ~InProcessService();

  // Configures the process for the hotel and starts the listener loop: true once it answers.
  bool start();
  void stop();

  uint16_t port() const { return port_; }
  std::string dataDir() const { return root_ + "/data"; }
  // One request and its whole reply (false when none came within five seconds).
  bool exchange(const RequestRecord& request, RequestRecord* reply);

 private:
  std::string root_;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::thread loop_;
};

// Open descriptors and threads of this process (from /proc/self).
int openDescriptorCount();
int threadCount();

// True when the table file holds every record its header counts (and at most one uncounted
// record and the end mark after them), every counted record starts with a deletion flag, and
// the SQL engine reads it; else false and why not.
bool tableIsWhole(const std::string& path, std::string* why);
