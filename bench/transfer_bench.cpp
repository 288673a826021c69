// Transfer throughput over loopback through the real service (the built socketserver serving
// a demo hotel): download (131) and upload (201) of a 200 MB file, set against reading the
// file (cat FILE > /dev/null) and against a plain socket copy written here, which reads the
// file and sends it in large blocks to a receiver that writes it out: the limit of this
// machine. The same transfers run through the built hotelcli as well. Also requests per
// second of a one-row query (110/101) on KFKU.
//
// One service process is started for the whole run and stopped at exit.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/net.h"
#include "tests/service/server_harness.h"

namespace {

const size_t kFileSize = 200u * 1024 * 1024;
// Block size of the benchmark's own reads and sends (the plain copy runs at 256 KB and at the
// protocol's 8192-byte chunks).
size_t blockSize = 256 * 1024;

struct Bench {
  std::unique_ptr<ServerHarness> server;
  std::string file;   // the 200 MB file in the data folder
  std::string local;  // where the client writes what it receives
  bool ok = false;
};

Bench& bench() {
  static Bench b;
  if (b.server) return b;
  b.server = std::make_unique<ServerHarness>();
  if (!installDemoHotel(b.server->dataDir()) || !b.server->start()) return b;
  b.file = b.server->dataDir() + "/BIG.BIN";
  b.local = b.server->root() + "/received.bin";
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
  FILE* out = fopen(b.file.c_str(), "wb");
  for (size_t done = 0; out != nullptr && done < kFileSize; done += block.size())
    fwrite(block.data(), 1, block.size(), out);
  b.ok = out != nullptr && fclose(out) == 0;
  return b;
}

bool sendAll(platform::Socket socket, const char* bytes, size_t size) {
  while (size > 0) {
    int done = platform::sendSome(socket, bytes, static_cast<int>(size < blockSize ? size : blockSize));
    if (done <= 0) return false;
    bytes += done;
    size -= done;
  }
  return true;
}

// Receives size bytes into the file out; false when the stream broke off.
bool receiveInto(platform::Socket socket, size_t size, FILE* out) {
  std::unique_ptr<char[]> buffer(new char[blockSize]);
  while (size > 0) {
    int done = platform::receiveSome(socket, buffer.get(),
                                     static_cast<int>(size < blockSize ? size : blockSize));
    if (done <= 0 || fwrite(buffer.get(), 1, done, out) != static_cast<size_t>(done)) return false;
    size -= done;
  }
  return true;
}

// Reads from file and sends until the end; false on a failed send.
bool sendFile(platform::Socket socket, FILE* in) {
  std::unique_ptr<char[]> buffer(new char[blockSize]);
  for (size_t got; (got = fread(buffer.get(), 1, blockSize, in)) > 0;)
    if (!sendAll(socket, buffer.get(), got)) return false;
  return true;
}

bool readRecord(platform::Socket socket, RequestRecord* record) {
  int got = 0;
  while (got < kRecordSize) {
    int done =
        platform::receiveSome(socket, reinterpret_cast<char*>(record) + got, kRecordSize - got);
    if (done <= 0) return false;
    got += done;
  }
  return true;
}

void BM_CatFile(benchmark::State& state) {
  Bench& b = bench();
  if (!b.ok) return state.SkipWithError("no service");
  std::string command = "cat '" + b.file + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("cat failed");
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The limit: read the file, send it in blocks of state.range(0) bytes, receive and write it.
void BM_PlainSocketCopy(benchmark::State& state) {
  Bench& b = bench();
  size_t savedBlock = blockSize;
  blockSize = static_cast<size_t>(state.range(0));
  if (!b.ok) return state.SkipWithError("no service");
  uint16_t port = freePort();
  platform::Socket listener = platform::listenTcp(port, 5);
  if (listener == platform::kInvalidSocket) return state.SkipWithError("no port");
  std::atomic<bool> running{true};
  std::thread sender([&] {
    while (running) {
      if (platform::waitReadable(listener, 50) != 1) continue;
      platform::Socket socket = platform::acceptConnection(listener);
      FILE* in = fopen(b.file.c_str(), "rb");
      if (in != nullptr) sendFile(socket, in), fclose(in);
      platform::closeSocket(socket);
    }
  });
  for (auto _ : state) {
    platform::Socket socket = platform::connectTcp("127.0.0.1", port);
    FILE* out = fopen(b.local.c_str(), "wb");
    bool ok = out != nullptr && receiveInto(socket, kFileSize, out);
    if (out != nullptr) fclose(out);
    platform::closeSocket(socket);
    if (!ok) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  running = false;
  sender.join();
  platform::closeSocket(listener);
  blockSize = savedBlock;
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_ServiceDownload(benchmark::State& state) {
  Bench& b = bench();
  if (!b.ok) return state.SkipWithError("no service");
  for (auto _ : state) {
    platform::Socket socket = platform::connectTcp("127.0.0.1", b.server->port());
    RequestRecord record = makeRequest(kCmdDownload, 0, "BIG.BIN");
    FILE* out = fopen(b.local.c_str(), "wb");
    bool ok = out != nullptr && sendAll(socket, reinterpret_cast<char*>(&record), kRecordSize) &&
              readRecord(socket, &record) && record.byteCount == static_cast<int32_t>(kFileSize) &&
              receiveInto(socket, kFileSize, out) && sendAll(socket, "ack", 3);
    if (out != nullptr) fclose(out);
    platform::closeSocket(socket);
    if (!ok) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_ServiceUpload(benchmark::State& state) {
  Bench& b = bench();
  if (!b.ok) return state.SkipWithError("no service");
  for (auto _ : state) {
    platform::Socket socket = platform::connectTcp("127.0.0.1", b.server->port());
    RequestRecord record = makeRequest(kCmdUpload, 0, "UPLOADED.BIN");
    record.byteCount = static_cast<int32_t>(kFileSize);
    FILE* in = fopen(b.file.c_str(), "rb");
    bool ok = in != nullptr && sendAll(socket, reinterpret_cast<char*>(&record), kRecordSize) &&
              readRecord(socket, &record) && record.status == 0 && sendFile(socket, in) &&
              readRecord(socket, &record) && record.byteCount == 0;
    if (in != nullptr) fclose(in);
    platform::closeSocket(socket);
    if (!ok) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The same transfers through the built hotelcli (progress line discarded).
void runHotelcli(benchmark::State& state, const std::string& arguments) {
  Bench& b = bench();
  if (!b.ok) return state.SkipWithError("no service");
  std::string command = HOTEL_BUILD_DIR "/hotelcli --port " + std::to_string(b.server->port()) +
                        " " + arguments + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("hotelcli failed");
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_HotelcliDownload(benchmark::State& state) {
  runHotelcli(state, "download BIG.BIN -o '" + bench().local + "'");
}

void BM_HotelcliUpload(benchmark::State& state) {
  runHotelcli(state, "upload '" + bench().file + "' UPLOADED.BIN");
}

void BM_ServiceQueryOneRoom(benchmark::State& state) {
  Bench& b = bench();
  if (!b.ok) return state.SkipWithError("no service");
  RequestRecord query =
      makeRequest(kCmdDatabase, 101, "SELECT KFH,FJLX,ZH FROM KFKU WHERE KFH='8110'");
  for (auto _ : state) {
    RequestRecord reply;
    if (!b.server->exchange(query, &reply) || reply.status != 0 || reply.rowCount != 1) {
      state.SkipWithError("query failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CatFile)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSocketCopy)
    ->Arg(256 * 1024)
    ->Arg(8192)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceDownload)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceUpload)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HotelcliDownload)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HotelcliUpload)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceQueryOneRoom)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
