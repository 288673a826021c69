// The hotel's business operations through the wire on a large hotel (800 rooms, 1500 days:
// over two million charges): calls billed per second, the daily summary's preview, the
// consistency audit, and the service's peak memory. The hotel is generated once into the
// build folder and reused; the service is the built socketserver, started on a free port.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "business/phone_billing.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "service/request_record.h"
#include "tests/service/server_harness.h"

namespace {

const std::string kBuild = HOTEL_BUILD_DIR;
const std::string kHotel = kBuild + "/bench-data/hotel-800x1500";
const std::string kRun = kBuild + "/bench-data/business-run";

struct Service {
  pid_t pid = -1;
  uint16_t port = 0;
};

Service service;

// A working copy of the large hotel (billing writes into it), generated once.
bool prepareHotel() {
  if (!std::filesystem::exists(kHotel + "/SYSTEM.DBF")) {
    std::string command = kBuild + "/mkhotel " + kHotel +
                          " --rooms 800 --days 1500 --seed 1 --end 20261201 > /dev/null";
    if (std::system(command.c_str()) != 0) return false;
  }
  std::filesystem::remove_all(kRun);
  std::filesystem::create_directories(kRun + "/etc");
  std::filesystem::copy(kHotel, kRun + "/data", std::filesystem::copy_options::recursive);
  std::ofstream(kRun + "/registry.ini")
      << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WinSys]\nDataPath=" << kRun << "/data\n";
  return true;
}

bool exchange(const RequestRecord& request, RequestRecord* reply, std::string* file = nullptr);

bool startService() {
  if (service.pid > 0) return true;
  if (!prepareHotel()) return false;
  service.port = static_cast<uint16_t>(30000 + getpid() % 20000);
  service.pid = fork();
  if (service.pid == 0) {
    setenv("ODBCSYSINI", (kRun + "/etc").c_str(), 1);
    std::string port = std::to_string(service.port);
    std::string registry = kRun + "/registry.ini";
    std::string server = kBuild + "/socketserver";
    execl(server.c_str(), server.c_str(), "--registry", registry.c_str(), "--port", port.c_str(),
          "--clock", "offset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Up to 30 s: right after the hotel's 640 MB were copied the disk may still be busy.
  for (int i = 0; i < 600; ++i) {
    RequestRecord reply;
    if (exchange(makeRequest(kCmdGetClock, 0), &reply)) return true;
    usleep(50000);
  }
  return false;
}

void stopService() {
  if (service.pid <= 0) return;
  kill(service.pid, SIGTERM);
  waitpid(service.pid, nullptr, 0);
  service.pid = -1;
}

bool receiveAll(platform::Socket s, void* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    if (platform::waitReadable(s, 30000) != 1) return false;
    int n = platform::receiveSome(s, static_cast<char*>(buffer) + got, static_cast<int>(size - got));
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

// One request; with `file`, the exchange is first reply, FileHeader, a DBF file, final reply.
bool exchange(const RequestRecord& request, RequestRecord* reply, std::string* file) {
  platform::Socket s = platform::connectTcp("127.0.0.1", service.port);
  if (s == platform::kInvalidSocket) return false;
  bool ok = platform::sendSome(s, &request, kRecordSize) == kRecordSize &&
            receiveAll(s, reply, kRecordSize);
  if (ok && file != nullptr) {
    char header[132];
    std::string head(32, '\0');
    ok = receiveAll(s, header, sizeof header) && receiveAll(s, head.data(), 32);
    auto u = [&](int i) { return static_cast<size_t>(static_cast<unsigned char>(head[i])); };
    size_t size = (u(8) | u(9) << 8) + (u(4) | u(5) << 8 | u(6) << 16 | u(7) << 24) * (u(10) | u(11) << 8);
    file->assign(head);
    file->resize(size);
    ok = ok && receiveAll(s, file->data() + 32, size - 32) && receiveAll(s, reply, kRecordSize);
  }
  platform::closeSocket(s);
  return ok;
}

void BM_BillCall(benchmark::State& state) {
  if (!startService()) return state.SkipWithError("service did not start");
  int n = 0;
  for (auto _ : state) {
    RequestRecord request = makeRequest(kCmdDatabase, 120), reply;
    CallRecord call;
    memset(&call, 0, sizeof call);
    call.num = ++n;
    strcpy(call.bandTime, "21:00:00");
    strcpy(call.callDate, "26/12/01");
    strcpy(call.callTime, "21:00:00");
    call.seconds = 30 + n % 600;
    snprintf(call.dialled, sizeof call.dialled, "010%08d", n);
    snprintf(call.dhs, sizeof call.dhs, "%d", 8101 + n % 40);
    call.byDhl = '0';
    memcpy(request.text, &call, sizeof call);
    if (!exchange(request, &reply) || reply.status != 0)
      return state.SkipWithError("billing failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DailySummaryPreview(benchmark::State& state) {
  if (!startService()) return state.SkipWithError("service did not start");
  for (auto _ : state) {
    RequestRecord request = makeRequest(kCmdDatabase, 416, "20261201"), reply;
    strcpy(request.auxName, "SUM.DBF");
    std::string file;
    if (!exchange(request, &reply, &file) || reply.status != 0)
      return state.SkipWithError("summary failed");
  }
}

void BM_Audit(benchmark::State& state) {
  if (!startService()) return state.SkipWithError("service did not start");
  // The first audit of the run also builds the equality indexes its follow-up queries use
  // (kept for later requests while the tables stay unchanged); its time is named apart.
  int64_t first = -1;
  for (auto _ : state) {
    int64_t start = platform::monotonicMs();
    RequestRecord request = makeRequest(kCmdDatabase, 500), reply;
    strcpy(request.auxName, "SJHC.DBF");
    std::string file;
    if (!exchange(request, &reply, &file) || reply.status != 0)
      return state.SkipWithError("audit failed");
    if (first < 0) first = platform::monotonicMs() - start;
  }
  std::ifstream status("/proc/" + std::to_string(service.pid) + "/status");
  // The resident peak counts the table pages mapped in for reading in place (the system's file
  // cache, shared); RssFile says how much of the service's resident memory those are.
  std::string line, peak, mapped;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) peak = line.substr(6);
    if (line.rfind("RssFile:", 0) == 0) mapped = line.substr(8);
  }
  auto trim = [](std::string s) { return s.erase(0, s.find_first_not_of(" \t")); };
  state.SetLabel("first audit " + std::to_string(first) + " ms, service peak memory " + trim(peak) +
                 ", table pages mapped " + trim(mapped));
}

// Wall-clock time: the work happens in the service, not in this process.
BENCHMARK(BM_BillCall)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_DailySummaryPreview)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Audit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  stopService();
  benchmark::Shutdown();
  return 0;
}
