/*
 * Spreads numbered jobs over threads that draw indices from one shared atomic counter, and
 * provides a process-wide lock held for a ProcessLock object's lifetime. The calling thread works
 * through the same queue as its helpers, then waits for them.
 */
#include "Workers.h"

#include <algorithm>
#include <atomic>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#include <thread>
#endif

namespace brimrender {
namespace {

struct Queue {
  size_t count;
  const std::function<void(size_t)>* work;
  std::atomic<size_t> next{0};
  void drain() {
    // Each increment hands an index to one thread only. Every drain takes one index too many to
    // notice the end, so next finishes above count.
    for (size_t i = next++; i < count; i = next++) {
      (*work)(i);
    }
  }
};

#ifdef _WIN32
DWORD WINAPI drainQueue(void* queue) {
  static_cast<Queue*>(queue)->drain();
  return 0;
}
#endif

}  // namespace

void runParallel(size_t count, int threads, const std::function<void(size_t)>& work) {
  Queue queue;
  queue.count = count;
  queue.work = &work;
  const size_t extra = static_cast<size_t>(std::max(1, threads)) - 1;
  // The caller is one of the workers: 3 jobs with 8 threads start min(7, 2) = 2 helpers. Zero jobs
  // start none.
  const size_t started = std::min(extra, count > 0 ? count - 1 : 0);
#ifdef _WIN32
  std::vector<HANDLE> handles;
  for (size_t i = 0; i < started; ++i) {
    // A thread that cannot be created is skipped; the others drain its share.
    if (HANDLE h = CreateThread(nullptr, 0, drainQueue, &queue, 0, nullptr); h != nullptr) {
      handles.push_back(h);
    }
  }
  queue.drain();
  // The queue lives on this stack frame, so no helper may outlast the call.
  for (HANDLE h : handles) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
#else
  std::vector<std::thread> pool;
  for (size_t i = 0; i < started; ++i) {
    pool.emplace_back([&queue] { queue.drain(); });
  }
  queue.drain();
  for (std::thread& t : pool) {
    t.join();
  }
#endif
}

#ifdef _WIN32
struct ProcessLock::State {
  SRWLOCK lock = SRWLOCK_INIT;
};
ProcessLock::ProcessLock() { AcquireSRWLockExclusive(&state().lock); }
ProcessLock::~ProcessLock() { ReleaseSRWLockExclusive(&state().lock); }
#else
struct ProcessLock::State {
  std::mutex lock;
};
ProcessLock::ProcessLock() { state().lock.lock(); }
ProcessLock::~ProcessLock() { state().lock.unlock(); }
#endif

ProcessLock::State& ProcessLock::state() {
  // Created on first use, which C++ makes thread-safe.
  static State shared;
  return shared;
}

}  // namespace brimrender
