#include "sim/pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace sim {


namespace {

// A worker's stack holds a row of separations (20 KB) and a few frames.
constexpr size_t stacksize = 512 * 1024;

class pool {
 public:
  void start(int n) {
    if (begun) return;
    begun = true;
    const int want = std::clamp(n, 1, max_threads) - 1;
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
    n = std::clamp(n, 1, max_threads);
    while (made.load(std::memory_order_relaxed) < n - 1 && !refused) {
      const int id = made.load(std::memory_order_relaxed) + 1;
      if (make(id)) made.store(id, std::memory_order_relaxed);
    }
    return std::min(n, made.load(std::memory_order_relaxed) + 1);
  }

  int run(int n, void (*job)(int)) { return begin(n, job, true); }

  int go(int n, void (*job)(int)) { return begin(n, job, false); }

  void rest() { resting.store(true, std::memory_order_relaxed); }

  ~pool() {
    while (making.load(std::memory_order_acquire)) std::this_thread::yield();
    const int all = made.load(std::memory_order_relaxed);
    word.store(word.load(std::memory_order_relaxed) | quitbit, std::memory_order_seq_cst);
    for (int id = 1; id <= all; ++id) {
      go_[id].v.fetch_add(1, std::memory_order_seq_cst);
      go_[id].v.notify_one();
    }
    for (int id = 1; id <= all; ++id) pthread_join(workers[id], nullptr);
  }

 private:
  // The pass word: the pass number (bits 32 and up), the workers it wants (bits 16 to 23), the
  // job's index in `jobs` (bits 8 to 15), whether the caller waits for the workers (bit 1) and
  // whether the pool is ending (bit 0). One word, so that a worker reads all of one pass at
  // once.
  static constexpr uint64_t joinbit = 2, quitbit = 1;
  static uint32_t passof(uint64_t w) { return (uint32_t)(w >> 32); }
  static int want_of(uint64_t w) { return (int)((w >> 16) & 0xff); }
  static int job_of(uint64_t w) { return (int)((w >> 8) & 0xff); }

  int begin(int n, void (*job)(int), bool join) {
    n = threads(n);
    if (n == 1) {
      job(0);
      return 1;
    }
    int j = 0;
    while (j < n_jobs && jobs[j] != job) ++j;
    if (j == n_jobs) jobs[n_jobs++] = job;  // written before the word that names it
    resting.store(false, std::memory_order_relaxed);
    if (join) left.store(n - 1, std::memory_order_relaxed);
    const uint64_t w = (uint64_t)(passof(word.load(std::memory_order_relaxed)) + 1) << 32 |
                       (uint64_t)n << 16 | (uint64_t)j << 8 | (join ? joinbit : 0);
    word.store(w, std::memory_order_seq_cst);
    // Only sleeping workers are woken: a spinning one sees the word. A worker marks itself
    // asleep before it looks at the word a last time, so one of the two sees the other.
    for (int id = 1; id < n; ++id)
      if (asleep[id].v.load(std::memory_order_seq_cst)) {
        go_[id].v.fetch_add(1, std::memory_order_seq_cst);
        go_[id].v.notify_one();
      }
    job(0);
    if (join)
      for (int spin = 0; left.load(std::memory_order_acquire) != 0; ++spin) {
        if (spin > 1000) std::this_thread::yield();
        __builtin_ia32_pause();
      }
    return n;
  }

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
      // The worker waits for the passes after the one of now, which it may start after.
      born[id] = passof(word.load(std::memory_order_relaxed));
      ok = pthread_create(&workers[id], &attr, entry, (void*)(intptr_t)id) == 0;
      pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!ok) refused = true;
    return ok;
  }

  static void* entry(void* arg);

  // Waits for a pass after `seen`: spins while passes follow each other closely (the key poll
  // and the drawing between them take tens of microseconds), sleeps when the caller rests or
  // after spinwait since its last job (t0).
  uint64_t await(int id, uint32_t seen, std::chrono::steady_clock::time_point t0) {
    using clock = std::chrono::steady_clock;
    for (int spin = 0;; ++spin) {
      uint64_t w = word.load(std::memory_order_acquire);
      if (passof(w) != seen || (w & quitbit)) return w;
      __builtin_ia32_pause();
      if ((spin & 63) != 63) continue;
      const auto spun = clock::now() - t0;
      if (!resting.load(std::memory_order_relaxed) && spun < spinwait) {
        // Past the usual gap, the processor goes to any other thread that is waiting for it
        // (on a busy machine that may be the one that starts the next pass).
        if (spun > yieldafter) std::this_thread::yield();
        continue;
      }
      std::atomic<unsigned>& mine = go_[id].v;
      const unsigned v = mine.load(std::memory_order_seq_cst);
      asleep[id].v.store(true, std::memory_order_seq_cst);
      w = word.load(std::memory_order_seq_cst);
      if (passof(w) == seen && !(w & quitbit)) mine.wait(v, std::memory_order_seq_cst);
      asleep[id].v.store(false, std::memory_order_relaxed);
    }
  }

  void serve(int id) {
    if (id == 1 && making.load(std::memory_order_relaxed)) {
      for (int k = 2; k <= target && make(k); ++k) made.store(k, std::memory_order_relaxed);
      making.store(false, std::memory_order_release);
    }
    uint32_t seen = born[id];
    // Since the last job: passes that want fewer workers do not keep this one spinning.
    auto idle = std::chrono::steady_clock::now();
    for (;;) {
      const uint64_t w = await(id, seen, idle);
      if (w & quitbit) return;
      seen = passof(w);
      if (id >= want_of(w)) continue;
      jobs[job_of(w)](id);
      idle = std::chrono::steady_clock::now();
      if (w & joinbit) left.fetch_sub(1, std::memory_order_release);
    }
  }

  struct alignas(64) counter {
    std::atomic<unsigned> v{0};
  };
  struct alignas(64) mark {
    std::atomic<bool> v{false};
  };
  static constexpr std::chrono::microseconds spinwait{500}, yieldafter{50};
  pthread_t workers[max_threads];  // by id, from 1
  uint32_t born[max_threads];      // the pass before each worker's first
  counter go_[max_threads];        // bumped to wake a sleeping worker
  mark asleep[max_threads];
  void (*jobs[256])(int) = {};    // the jobs run so far, named in the word by index
  int n_jobs = 0;
  bool begun = false;  // the calling thread's own
  int target = 0;      // workers the background maker makes
  // While `making`, worker 1 makes workers and alone writes `made`, `refused` and `workers`.
  std::atomic<bool> making{false};
  std::atomic<int> made{0};
  bool refused = false;
  alignas(64) std::atomic<uint64_t> word{0};
  alignas(64) std::atomic<int> left{0};
  std::atomic<bool> resting{false};
};

pool thepool;

void* pool::entry(void* arg) {
  thepool.serve((int)(intptr_t)arg);
  return nullptr;
}

}  // namespace

void pool_start(int n) { thepool.start(n); }

int pool_threads(int n) { return thepool.threads(n); }

int pool_run(int n, void (*job)(int)) { return thepool.run(n, job); }

int pool_go(int n, void (*job)(int)) { return thepool.go(n, job); }

void pool_rest() { thepool.rest(); }

}  // namespace sim
