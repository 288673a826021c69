// Fault rules for the file layer; a small list under a mutex behind an atomic count.
#include "platform/fault.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

// remaining counts the matching calls this rule still fails.
struct FaultRule {
  std::string pathText;
  int kind;
  int remaining;
};

// Mirrors g_rules.size(), so a reader can skip the mutex with one load while no rule is armed.
std::atomic<int> g_armed{0};
std::mutex g_mutex;
std::vector<FaultRule> g_rules;

}  // namespace

void injectFileFault(const char* pathSubstring, int kind, int count) {
  // Bad arguments are dropped without notice, and so is a kind outside 1..3.
  if (!pathSubstring || count <= 0 || kind < kFaultWriteFails || kind > kFaultReadFails) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (FaultRule& r : g_rules) {
    // The same text and kind replace the count instead of stacking a second rule.
    if (r.pathText == pathSubstring && r.kind == kind) {
      r.remaining = count;
      return;
    }
  }
  g_rules.push_back({pathSubstring, kind, count});
  g_armed.store(static_cast<int>(g_rules.size()));
}

void clearFileFaults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_rules.clear();
  g_armed.store(0);
}

bool fileFaultsArmed() { return g_armed.load(std::memory_order_relaxed) != 0; }

int takeFileFault(const char* hostPath, bool write) {
  // While nothing is armed, this returns without taking the lock.
  if (g_armed.load(std::memory_order_relaxed) == 0 || !hostPath) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (size_t i = 0; i < g_rules.size(); ++i) {
    FaultRule& r = g_rules[i];
    // Kinds 1 and 2 apply to writes, and kind 3 to reads.
    bool isWrite = r.kind != kFaultReadFails;
    // The first rule whose text occurs anywhere in the path wins.
    if (isWrite != write || !strstr(hostPath, r.pathText.c_str())) continue;
    int kind = r.kind;
    // A rule armed with count 2 fails two matching calls and then removes itself, updating
    // g_armed.
    if (--r.remaining == 0) {
      g_rules.erase(g_rules.begin() + static_cast<long>(i));
      g_armed.store(static_cast<int>(g_rules.size()));
    }
    return kind;
  }
  return 0;
}

}  // namespace platform
