#include "sim/pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// A worker's stack holds a row of separations (20 KB) and a few frames.
constexpr size_t stacksize = 512 * 1024;

class pool {
 public:
  void start(int n) {
    if (begun) return;
    begun = true;
    const int want = std::clamp(n, 1, maxthreads) - 1;
    if (want < 1) return;
    // Worker 1 makes the others, while this thread goes on with the start of the run.
    target = want;
    making.store(true, std::memory_order_relaxed);
    made.store(1, std::memory_order_relaxed);
    if (!make(1)) {
      made.store(0, std::memory_order_relaxed);
      making.store(false, std::memory_order_relaxed);
    }
  }

  int threads(int n) {
    begun = true;
    while (making.load(std::memory_order_acquire)) std::this_thread::yield();
    n = std::clamp(n, 1, maxthreads);
    while (made.load(std::memory_order_relaxed) < n - 1 && !refused) {
      const int id = made.load(std::memory_order_relaxed) + 1;
      if (make(id)) made.store(id, std::memory_order_relaxed);
    }
    return std::min(n, made.load(std::memory_order_relaxed) + 1);
  }

  int run(int n, void (*job)(int)) {
    n = threads(n);
    fn = job;
    left.store(n - 1, std::memory_order_relaxed);
    for (int id = 1; id < n; ++id) {
      go[id].v.fetch_add(1, std::memory_order_release);
      go[id].v.notify_one();
    }
    job(0);
    for (int spin = 0; left.load(std::memory_order_acquire) != 0; ++spin) {
      if (spin > 1000) std::this_thread::yield();
      __builtin_ia32_pause();
    }
    return n;
  }

  ~pool() {
    while (making.load(std::memory_order_acquire)) std::this_thread::yield();
    quit = true;
    const int all = made.load(std::memory_order_relaxed);
    for (int id = 1; id <= all; ++id) {
      go[id].v.fetch_add(1, std::memory_order_release);
      go[id].v.notify_one();
    }
    for (int id = 1; id <= all; ++id) pthread_join(workers[id], nullptr);
  }

 private:
  // Makes worker id; false, and no more asked for, if the system refuses. The worker starts
  // with every signal blocked: signals are for the main thread, whose handlers end the run in
  // order.
  bool make(int id) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
      pthread_attr_setstacksize(&attr, stacksize);
      ok = pthread_create(&workers[id], &attr, entry, (void*)(intptr_t)id) == 0;
      pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!ok) refused = true;
    return ok;
  }

  static void* entry(void* arg);

  void serve(int id) {
    if (id == 1 && making.load(std::memory_order_relaxed)) {
      for (int k = 2; k <= target && make(k); ++k) made.store(k, std::memory_order_relaxed);
      making.store(false, std::memory_order_release);
    }
    std::atomic<unsigned>& mine = go[id].v;
    unsigned seen = 0;
    for (;;) {
      unsigned now = mine.load(std::memory_order_acquire);
      // Spin a while before sleeping: passes follow each other closely.
      for (int spin = 0; now == seen && spin < 4000; ++spin) {
        __builtin_ia32_pause();
        now = mine.load(std::memory_order_acquire);
      }
      if (now == seen) {
        mine.wait(seen, std::memory_order_acquire);
        continue;
      }
      seen = now;
      if (quit) return;
      fn(id);
      left.fetch_sub(1, std::memory_order_release);
    }
  }

  struct alignas(64) flag {
    std::atomic<unsigned> v{0};
  };
  pthread_t workers[maxthreads];  // by id, from 1
  flag go[maxthreads];
  bool begun = false;  // the calling thread's own
  int target = 0;      // workers the background maker makes
  // While `making`, worker 1 makes workers and alone writes `made`, `refused` and `workers`.
  std::atomic<bool> making{false};
  std::atomic<int> made{0};
  bool refused = false;
  std::atomic<int> left{0};
  void (*fn)(int) = nullptr;
  bool quit = false;
};

pool thepool;

void* pool::entry(void* arg) {
  thepool.serve((int)(intptr_t)arg);
  return nullptr;
}

}  // namespace

void poolstart(int n) { thepool.start(n); }

int poolthreads(int n) { return thepool.threads(n); }

int poolrun(int n, void (*job)(int)) { return thepool.run(n, job); }
