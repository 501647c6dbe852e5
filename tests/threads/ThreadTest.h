#pragma once
// Runs a render loop on one thread while host threads make their requests,
// and stops the render when they are done.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace threadtest {

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::exit(1);
  }
}

// `render` runs until every host thread has made `rounds` requests; returns
// how many renders ran meanwhile.
inline long runConcurrently(const std::function<void()>& render,
                            const std::vector<std::function<void(int)>>& hosts, int rounds) {
  std::atomic<bool> done{false};
  std::atomic<long> renders{0};
  std::thread renderer([&] {
    while (!done.load(std::memory_order_acquire)) {
      render();
      renders.fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::vector<std::thread> threads;
  for (const auto& host : hosts) {
    threads.emplace_back([&host, rounds, &renders] {
      // Requests start once audio runs.
      while (renders.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
      for (int i = 0; i < rounds; ++i) host(i);
    });
  }
  for (auto& t : threads) t.join();
  done.store(true, std::memory_order_release);
  renderer.join();
  return renders.load();
}

}  // namespace threadtest
