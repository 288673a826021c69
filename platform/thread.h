// Threads that the starter can wait on with a time limit, then release.
//
// The handle belongs to the starter until threadRelease; the thread's own state is freed when
// the thread has ended and its handle was released, in either order. A new thread inherits
// the starter's signal mask. Every function may be called from any thread.
#pragma once

namespace platform {

struct ThreadHandle;
typedef void (*ThreadEntry)(void* argument);

// Starts entry(argument) on a new thread. nullptr when no thread could be started.
ThreadHandle* threadStart(ThreadEntry entry, void* argument);
// true when the thread has ended within timeoutMs (negative: wait forever).
bool threadWait(ThreadHandle* thread, int timeoutMs);
// Gives up the handle; the thread runs on and cleans up after itself.
void threadRelease(ThreadHandle* thread);

}  // namespace platform
