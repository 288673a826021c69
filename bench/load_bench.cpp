// Load test of the service over loopback: the built socketserver on the demo hotel, many
// clients at once for a bounded time, each running a mix of the commands the front-ends use
// (queries, billed calls, downloads, uploads, the clock, counters, the business date).
// Reports requests served per second, latency percentiles per command and overall, refused
// connections and failed exchanges, and the server's open descriptors, threads and resident
// memory before and after the run.
//
//   load_bench [SECONDS=60] [CLIENTS=32]
//
// Not a Google Benchmark: one bounded run, figures printed as text. Exit status 1 when the
// server's descriptors, threads or memory did not come back to where they were. With more
// clients than the listen backlog of 5, connections wait in SYN retransmission (1 s, 3 s, ...):
// that is where the p99 and the rare exchange that outlasts the 30 s client wait come from.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>  // std::chrono::steady_clock too (the full <chrono> has no GBK build)
#include <vector>

#include "business/phone_billing.h"
#include "platform/clock.h"
#include "service/request_record.h"
#include "tests/service/server_harness.h"

namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {"query",  "billing", "download", "upload",
                              "clock",  "counter", "bizdate",  "group-query"};
const int kKinds = 8;

struct Usage {
  int descriptors = 0;
  int threads = 0;
  long rssKb = 0;
};

Usage usageOf(int pid) {
  Usage u;
  std::string base = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(base + "/fd", error)) {
    (void)entry;
    ++u.descriptors;
  }
  std::ifstream status(base + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) u.threads = atoi(line.c_str() + 8);
    if (line.rfind("VmRSS:", 0) == 0) u.rssKb = atol(line.c_str() + 6);
  }
  return u;
}

RequestRecord call(int number) {
  RequestRecord r = makeRequest(kCmdDatabase, 120);
  CallRecord c;
  memset(&c, 0, sizeof c);
  c.num = number;
  strcpy(c.bandTime, "22:00:00");
  strcpy(c.callDate, "26/11/30");
  strcpy(c.callTime, "22:00:00");
  c.seconds = 30 + number % 600;
  snprintf(c.dialled, sizeof c.dialled, "0139%08d", number);
  strcpy(c.dhs, number % 2 ? "8101" : "8102");
  c.byDhl = '0';
  memcpy(r.text, &c, sizeof c);
  return r;
}

enum Outcome { kServed, kRefused, kFailed };

// One exchange of the given kind; `client` numbers the upload file.
Outcome exchange(uint16_t port, int kind, int client, int number) {
  Client c(port);
  if (!c.ok()) return kRefused;
  RequestRecord r;
  switch (kind) {
    case 0: r = makeRequest(kCmdDatabase, 101, "SELECT COUNT(*) FROM XFKU WHERE KFH='8101'"); break;
    case 1: r = call(number); break;
    case 2: r = makeRequest(kCmdDownload, 0, "DOWN.BIN"); break;
    case 3: {
      char name[32];
      snprintf(name, sizeof name, "UP%02d.BIN", client);
      r = makeRequest(kCmdUpload, 0, name);
      r.byteCount = 64 * 1024;
      break;
    }
    case 4: r = makeRequest(kCmdGetClock, 0); break;
    case 5: r = makeRequest(kCmdHost, 1); break;
    case 6: r = makeRequest(kCmdBusinessDate, 0); break;
    default:
      r = makeRequest(kCmdDatabase, 101, "SELECT KFH, SUM(XFJE) FROM XFKU GROUP BY KFH");
      break;
  }
  RequestRecord reply;
  if (!c.sendBytes(&r, sizeof r) || c.receive(&reply, sizeof reply, 30000) != sizeof reply)
    return kFailed;
  if (kind == 2) {
    std::string body(reply.byteCount > 0 ? reply.byteCount : 0, '\0');
    if (reply.status != 0 || c.receive(body.data(), body.size(), 30000) != body.size())
      return kFailed;
    c.sendBytes("OK", 2);
  } else if (kind == 3) {
    std::string body(64 * 1024, 'u');
    if (reply.status != 0 || !c.sendBytes(body.data(), body.size()) ||
        c.receive(&reply, sizeof reply, 30000) != sizeof reply || reply.byteCount != 0)
      return kFailed;
  } else if (kind == 1 || kind == 0 || kind == 7 || kind == 4) {
    if (reply.status != 0) return kFailed;
  }
  return kServed;
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t at = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + at, v.end());
  return v[at];
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 60;
  int clients = argc > 2 ? atoi(argv[2]) : 32;
  if (seconds < 1 || seconds > 600 || clients < 1 || clients > 256) {
    fprintf(stderr, "usage: load_bench [SECONDS 1..600] [CLIENTS 1..256]\n");
    return 2;
  }
  ServerSettings settings;
  settings.workerWaitMs = 20000;
  settings.clientWaitMs = 5000;
  settings.idleWaitMs = 1000;
  ServerHarness server(settings);
  if (!installDemoHotel(server.dataDir())) return fprintf(stderr, "no demo hotel\n"), 1;
  writeWholeFile(server.dataDir() + "/DOWN.BIN", std::string(256 * 1024, 'd'));
  if (!server.start()) return fprintf(stderr, "server did not start\n"), 1;

  std::atomic<int> numbers{1};
  // A short warm-up, so that "before" sees the server's settled working set.
  std::atomic<long> failedKind[kKinds] = {};
  auto runClients = [&](int forSeconds, std::vector<std::vector<double>>* latencies,
                        std::atomic<long>* refused, std::atomic<long>* failed) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(forSeconds);
    std::mutex merge;
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
      threads.emplace_back([&, t] {
        std::vector<std::vector<double>> mine(kKinds);
        for (int i = t; std::chrono::steady_clock::now() < end; ++i) {
          int kind = i % kKinds;
          auto start = std::chrono::steady_clock::now();
          Outcome o = exchange(server.port(), kind, t, numbers++);
          double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - start).count();
          if (o == kServed) mine[kind].push_back(ms);
          if (o == kRefused) ++*refused;
          if (o == kFailed) ++*failed, ++failedKind[kind];
        }
        std::lock_guard<std::mutex> hold(merge);
        for (int k = 0; k < kKinds; ++k)
          (*latencies)[k].insert((*latencies)[k].end(), mine[k].begin(), mine[k].end());
      });
    }
    for (auto& t : threads) t.join();
  };
  {
    std::vector<std::vector<double>> ignored(kKinds);
    std::atomic<long> r{0}, f{0};
    runClients(3, &ignored, &r, &f);
  }
  platform::sleepMs(1500);
  Usage before = usageOf(server.pid());

  std::vector<std::vector<double>> latencies(kKinds);
  std::atomic<long> refused{0}, failed{0};
  for (auto& f : failedKind) f = 0;
  auto start = std::chrono::steady_clock::now();
  runClients(seconds, &latencies, &refused, &failed);
  double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  platform::sleepMs(1500);
  Usage after = usageOf(server.pid());

  std::vector<double> all;
  printf("load: %d clients, %.1f s, loopback, demo hotel (20 rooms)\n", clients, elapsed);
  printf("%-12s %8s %7s %9s %9s %9s %9s\n", "command", "served", "failed", "p50 ms", "p90 ms",
         "p99 ms", "max ms");
  for (int k = 0; k < kKinds; ++k) {
    std::vector<double>& v = latencies[k];
    all.insert(all.end(), v.begin(), v.end());
    double mx = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    printf("%-12s %8zu %7ld %9.2f %9.2f %9.2f %9.2f\n", kNames[k], v.size(),
           failedKind[k].load(), percentile(v, 0.5), percentile(v, 0.9), percentile(v, 0.99), mx);
  }
  double mx = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
  printf("%-12s %8zu %7ld %9.2f %9.2f %9.2f %9.2f\n", "all", all.size(), failed.load(),
         percentile(all, 0.5), percentile(all, 0.9), percentile(all, 0.99), mx);
  printf("served %.0f requests/s; refused connections %ld; failed exchanges %ld\n",
         all.size() / elapsed, refused.load(), failed.load());
  printf("server before: %d descriptors, %d threads, %ld kB resident\n", before.descriptors,
         before.threads, before.rssKb);
  printf("server after:  %d descriptors, %d threads, %ld kB resident\n", after.descriptors,
         after.threads, after.rssKb);
  // What the service logged meanwhile (failed sends, database failures), last lines first seen.
  std::string log = server.readLog();
  size_t lines = std::count(log.begin(), log.end(), '\n');
  printf("service log: %zu lines; the last ones:\n%s\n", lines,
         log.substr(log.size() > 600 ? log.size() - 600 : 0).c_str());
  bool flat = after.descriptors <= before.descriptors && after.threads <= before.threads &&
              after.rssKb <= before.rssKb + 8 * 1024;
  server.stop(SIGTERM, 5000);
  return flat ? 0 : 1;
}
