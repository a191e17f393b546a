// How many threads a pass takes: the number asked for, or the one the tuner finds fastest.
#include "sim/threads.h"

#include <algorithm>
#include <thread>

#include "sim/gravity.h"
#include "sim/pool.h"

namespace sim {

using namespace bodies;

namespace {

spread_form form = spread_form::by_rule;

int forced = 0;  // threads asked for (start_threads or set_threads), 0 for the default

int asked() { return forced; }

// A number of threads to start from: one per BODIESPERTHREAD bodies. The chains, which the
// passes on many threads take, were the fastest here on 11 to 15 threads from 200 bodies on,
// on every core from 320.
constexpr int bodies_per_thread = 14;

// The default number of threads: up to the most a pass may take, the one whose passes are the
// fastest on the machine as it is. How fast a number of threads goes depends on what else the
// machine runs: on a busy one a thread that loses its processor holds up the tiles that wait
// for it, and fewer threads are then faster. Every pass gives the same bits on any number, so
// the number is chosen by timing passes: now and then a few passes try a number a quarter
// below or above, and the run goes on with it if their median is clearly below that of the
// last passes on the number it had; each try that loses waits twice as long before the next.
class tuner {
 public:
  // The number of threads for the next pass of n bodies.
  int threads(int n) {
    const int most = std::max(most_threads(n), std::clamp(n / 8, 1, cores()));
    if (on == 0 || on > most) on = std::clamp(n / bodies_per_thread, 1, most), trying = 0, reset();
    if (trying == 0 && --wait <= 0) {
      const int step = std::max(1, on / 4);
      trying = std::clamp(on + up * step, 1, most);
      if (trying == on) up = -up, trying = std::clamp(on + up * step, 1, most);
      if (trying == on) trying = 0, wait = gap;
      tried = 0;
    }
    return trying ? trying : on;
  }

  // The time of the pass just made on `threads` threads, per pair; passes with merges are left
  // out, as their time goes mostly to the pair loop on one thread.
  void took(int threads, double perpair) {
    if (trying == 0) {
      if (threads == on) last[count++ % keep] = perpair;
      return;
    }
    if (threads != trying) return;
    // The first pass on a new number wakes its threads: not timed.
    if (tried++ > 0) probe[tried - 2] = perpair;
    if (tried < keep + 1) return;
    if (count >= keep && median(probe) < 0.97 * median(last)) {
      on = trying;
      reset();
    } else {
      up = -up;
      gap = std::min(2 * gap, 1024);
      wait = gap;
    }
    trying = 0;
  }

 private:
  static constexpr int keep = 4;  // passes compared, of each number

  void reset() {
    count = 0;
    gap = wait = 16;
  }

  static double median(const double (&v)[keep]) {
    double w[keep];
    std::copy(v, v + keep, w);
    std::nth_element(w, w + keep / 2, w + keep);
    return w[keep / 2];
  }

  int on = 0;      // the number the passes take
  int trying = 0;  // the number being tried, or 0
  int tried = 0;   // passes made on it
  int up = -1;     // the way of the next try
  int gap = 16, wait = 16;  // passes between tries, and before the next
  int count = 0;   // passes timed on `on`
  double last[keep] = {}, probe[keep] = {};
};

tuner tune;

}  // namespace

int asked_threads() { return asked(); }

// Which form is faster, measured here (speedup/N/T/S of orvant-bench, each form on every
// number of threads, the same run): the chains from 9 threads at 640 bodies, 7 at 320 and 4 at
// 200. The wavefront's threads wait while it widens and narrows, and the chains' do not; but
// each pair across two chunks has its separation formed on both of their threads, which on few
// threads costs more than the waiting.
bool chains_faster(int n, int threads) {
  if (form != spread_form::by_rule) return form == spread_form::chains;
  return threads >= (n > 400 ? 9 : n > 250 ? 7 : 4);
}

void set_spread_form(spread_form f) { form = f; }

int cores() { return std::clamp((int)std::thread::hardware_concurrency(), 1, max_threads); }

int tuned_threads(int n) { return tune.threads(n); }

void tuned_took(int threads, double perpair) { tune.took(threads, perpair); }

void start_threads(int threads) {
  forced = threads;
  tune = tuner();  // a run learns its own number of threads
  pool_start(threads > 0 ? threads : cores());
}

int thread_limit() { return asked() > 0 ? asked() : cores(); }

void set_threads(int n) { forced = n > 0 ? std::min(n, max_threads) : 0; }

}  // namespace sim
