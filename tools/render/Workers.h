#pragma once
// A few worker threads over a list of jobs, and a lock, in the forms both
// toolchains have (the Windows one has no std::thread).

#include <cstddef>
#include <functional>

namespace brimrender {

// Calls work(0) .. work(count - 1), on at most `threads` threads at once
// (the calling thread alone when that is 1), and returns when all are done.
void runParallel(size_t count, int threads, const std::function<void(size_t)>& work);

// One lock for the process.
class ProcessLock {
 public:
  ProcessLock();
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

 private:
  struct State;
  static State& state();
};

}  // namespace brimrender
