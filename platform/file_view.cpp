// Shared, guarded file views: mmap(MAP_SHARED, PROT_READ) of whole files, kept in a small cache
// keyed by file identity, with a SIGBUS handler that turns a fault inside a view into zero
// pages.
//
// Guarded ranges live in a fixed table of lock-free atomics, so that the signal handler can
// search it without taking a lock. A view claims an entry before it is handed out and clears
// it before its pages are unmapped; a fault can only come from a view somebody holds, so the
// entry cannot vanish under the handler.
#include "platform/file_view.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>

#include "platform/fault.h"

namespace platform {

struct FileViewAccess {
  static std::shared_ptr<FileView> make() { return std::shared_ptr<FileView>(new FileView()); }
  static void set(FileView* v, const char* data, uint64_t size, int slot) {
    v->data_ = data;
    v->size_ = size;
    v->slot_ = slot;
  }
};

namespace {

struct Guard {
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<int> state{0};  // 0 free, 1 claimed, 2 guarding
  std::atomic<int> torn{0};
};
constexpr int kGuards = 64;
Guard g_guards[kGuards];
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

struct sigaction g_previous;
std::once_flag g_installed;
bool g_guarded = false;  // the handler is in place: without it no view is handed out
uintptr_t g_pageMask = ~static_cast<uintptr_t>(4095);

// A fault inside a guarded range: the rest of the range from the faulting page on becomes
// anonymous zero pages, so that the read that faulted, and every later one, finds zeros.
// Anything else goes to the handler that was there before, or back to the default action.
void onBus(int signo, siginfo_t* info, void* context) {
  uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Guard& g : g_guards) {
    if (g.state.load(std::memory_order_acquire) != 2) continue;
    uintptr_t begin = g.begin.load(std::memory_order_relaxed);
    uintptr_t end = g.end.load(std::memory_order_relaxed);
    if (at < begin || at >= end) continue;
    uintptr_t page = at & g_pageMask;
    int saved = errno;  // the interrupted code may be about to read it
    void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = saved;
    if (zeros == MAP_FAILED) break;
    g.torn.store(1, std::memory_order_relaxed);
    return;
  }
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signo, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signo);
  } else {
    signal(SIGBUS, SIG_DFL);  // the default action, as if this handler had never been here
    raise(SIGBUS);
  }
}

void installHandler() {
  g_pageMask = ~(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
  struct sigaction action = {};
  action.sa_sigaction = onBus;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  g_guarded = sigaction(SIGBUS, &action, &g_previous) == 0;
}

int claimGuard(uintptr_t begin, uintptr_t end) {
  for (int i = 0; i < kGuards; i++) {
    int expected = 0;
    if (!g_guards[i].state.compare_exchange_strong(expected, 1)) continue;
    g_guards[i].begin.store(begin, std::memory_order_relaxed);
    g_guards[i].end.store(end, std::memory_order_relaxed);
    g_guards[i].torn.store(0, std::memory_order_relaxed);
    g_guards[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

// The cache: the most recently used views first. Each entry keeps a descriptor of its own
// (a new open file description, so that it holds none of the caller's locks) to learn when
// the file is deleted or replaced.
struct Entry {
  uint64_t device = 0, inode = 0;
  int fd = -1;
  std::shared_ptr<const FileView> view;
};
constexpr size_t kCached = 16;
std::mutex g_mutex;
std::list<Entry> g_cache;

void release(std::list<Entry>::iterator it) {
  if (it->fd >= 0) close(it->fd);
  g_cache.erase(it);
}

// Lets go of views whose file no longer has a name, and of the least used beyond the limit.
void prune() {
  for (auto it = g_cache.begin(); it != g_cache.end();) {
    struct stat st;
    auto next = std::next(it);
    if (fstat(it->fd, &st) != 0 || st.st_nlink == 0) release(it);
    it = next;
  }
  while (g_cache.size() > kCached) release(std::prev(g_cache.end()));
}

std::shared_ptr<const FileView> mapWhole(FileHandle file, uint64_t size) {
  void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  int slot = claimGuard(begin, begin + size);
  if (slot < 0) {
    munmap(p, size);
    return nullptr;
  }
  auto view = FileViewAccess::make();
  FileViewAccess::set(view.get(), static_cast<const char*>(p), size, slot);
  return view;
}

}  // namespace

FileView::~FileView() {
  if (slot_ >= 0) {
    g_guards[slot_].state.store(1, std::memory_order_release);
    g_guards[slot_].begin.store(0, std::memory_order_relaxed);
    g_guards[slot_].end.store(0, std::memory_order_relaxed);
  }
  if (data_) munmap(const_cast<char*>(data_), size_);
  if (slot_ >= 0) g_guards[slot_].state.store(0, std::memory_order_release);
}

bool FileView::torn() const {
  return slot_ >= 0 && g_guards[slot_].torn.load(std::memory_order_acquire) != 0;
}

std::shared_ptr<const FileView> fileView(FileHandle file, uint64_t size) {
  FileStamp stamp;
  if (size == 0 || fileFaultsArmed() || !fileStamp(file, &stamp) ||
      static_cast<uint64_t>(stamp.size) < size)
    return nullptr;
  std::call_once(g_installed, installHandler);
  if (!g_guarded) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
    if (it->device != stamp.device || it->inode != stamp.inode) continue;
    if (it->view->size() >= size && !it->view->torn()) {
      g_cache.splice(g_cache.begin(), g_cache, it);
      return it->view;
    }
    release(it);  // too short for what the file now holds, or torn: map it again
    break;
  }
  auto view = mapWhole(file, static_cast<uint64_t>(stamp.size));
  if (!view) return nullptr;
  char own[64];
  snprintf(own, sizeof own, "/proc/self/fd/%d", file);
  int fd = open(own, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return view;  // still good for this reader; just not kept
  g_cache.push_front(Entry{stamp.device, stamp.inode, fd, view});
  prune();
  return view;
}

void dropFileViews() {
  std::lock_guard<std::mutex> lock(g_mutex);
  while (!g_cache.empty()) release(g_cache.begin());
}

}  // namespace platform
