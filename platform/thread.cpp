// Waitable threads: a detached pthread and a shared state that the thread and its handle both
// hold; whichever lets go last frees it. (No <chrono>: the GBK execution character set cannot
// compile that header, so the timed wait uses a monotonic pthread condition.)
#include "platform/thread.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

namespace platform {

struct ThreadHandle {
  pthread_mutex_t mutex;
  pthread_cond_t ended;
  bool done;
  std::atomic<int> holders;  // the thread and the handle
  ThreadEntry entry;
  void* argument;
};

namespace {

void letGo(ThreadHandle* h) {
  if (h->holders.fetch_sub(1) == 1) {
    pthread_cond_destroy(&h->ended);
    pthread_mutex_destroy(&h->mutex);
    delete h;
  }
}

void* runThread(void* raw) {
  ThreadHandle* h = static_cast<ThreadHandle*>(raw);
  h->entry(h->argument);
  pthread_mutex_lock(&h->mutex);
  h->done = true;
  pthread_cond_broadcast(&h->ended);
  pthread_mutex_unlock(&h->mutex);
  letGo(h);
  return nullptr;
}

}  // namespace

ThreadHandle* threadStart(ThreadEntry entry, void* argument) {
  if (!entry) return nullptr;
  ThreadHandle* h = new ThreadHandle;
  pthread_mutex_init(&h->mutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&h->ended, &attr);
  pthread_condattr_destroy(&attr);
  h->done = false;
  h->holders.store(2);
  h->entry = entry;
  h->argument = argument;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, runThread, h) != 0) {
    h->holders.store(1);
    letGo(h);
    return nullptr;
  }
  pthread_detach(thread);
  return h;
}

bool threadWait(ThreadHandle* thread, int timeoutMs) {
  if (!thread) return false;
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  if (timeoutMs > 0) {
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
  }
  pthread_mutex_lock(&thread->mutex);
  int rc = 0;
  while (!thread->done && rc != ETIMEDOUT) {
    rc = timeoutMs < 0 ? pthread_cond_wait(&thread->ended, &thread->mutex)
                       : pthread_cond_timedwait(&thread->ended, &thread->mutex, &deadline);
  }
  bool done = thread->done;
  pthread_mutex_unlock(&thread->mutex);
  return done;
}

void threadRelease(ThreadHandle* thread) {
  if (thread) letGo(thread);
}

}  // namespace platform
