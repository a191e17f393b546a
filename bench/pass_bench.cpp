// A whole pass of the main loop on the memory screen (key poll, clock, gravity step, drawing)
// beside the gravity step alone, and a row of the log beside a step.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/run.h"
#include "bench/lattice.h"
#include "bodies/table.h"
#include "display/options.h"
#include "display/platform.h"
#include "display/view.h"
#include "sim/gravity.h"
#include "study/log.h"

using namespace bodies;
using namespace io;

using namespace app;
using namespace display;
using namespace sim;
using namespace study;

namespace {

void memoryscreen() {
  display_options opt;
  opt.display = "memory";
  use_options(opt);
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  close(null);
}

void BM_pass(benchmark::State& state) {
  static ::state t;
  lattice(t, (int)state.range(0));
  memoryscreen();
  opengraph();
  t.s = 0;
  run_record rec;
  static run_study sd;
  run_parts run{.st = t, .rec = rec, .sc = schemes[0], .across = t.x, .up = t.y, .sd = sd,
                .pace = 0};
  for (auto _ : state) pass(run);
  closegraph();
  benchmark::DoNotOptimize(t.s);
}

void BM_steponly(benchmark::State& state) {
  static ::state t;
  lattice(t, (int)state.range(0));
  quiet_step quiet;
  for (auto _ : state) schemes[0].step(t, quiet);
}

// The poll and the drawing alone, at the same size.
void BM_pollanddraw(benchmark::State& state) {
  static ::state t;
  lattice(t, (int)state.range(0));
  memoryscreen();
  opengraph();
  for (auto _ : state) {
    if (kbhit()) getch();
    flatscr(t.x, t.y, t);
  }
  closegraph();
}

// A log row's sums of n bodies against one step, both on every core, taking turns 201 times:
// counters us_row and us_step, the medians in microseconds, and x_row_per_step, their ratio.
void BM_logrow(benchmark::State& state) {
  static ::state t;
  lattice(t, (int)state.range(0));
  set_threads(std::max(1u, std::thread::hardware_concurrency()));
  quiet_step quiet;
  std::vector<double> row, step;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    for (int k = 0; k < 201; ++k) {
      auto t0 = clock::now();
      benchmark::DoNotOptimize(tally(t));
      auto t1 = clock::now();
      schemes[0].step(t, quiet);
      auto t2 = clock::now();
      row.push_back(std::chrono::duration<double>(t1 - t0).count());
      step.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    std::nth_element(row.begin(), row.begin() + row.size() / 2, row.end());
    std::nth_element(step.begin(), step.begin() + step.size() / 2, step.end());
    state.SetIterationTime(row[row.size() / 2]);
  }
  set_threads(0);
  state.counters["us_row"] = row[row.size() / 2] * 1e6;
  state.counters["us_step"] = step[step.size() / 2] * 1e6;
  state.counters["x_row_per_step"] = row[row.size() / 2] / step[step.size() / 2];
}

BENCHMARK(BM_logrow)->Name("log_row/every_core")->Arg(640)->Iterations(1)->UseManualTime();

BENCHMARK(BM_pass)->Name("pass")->Arg(3)->Arg(640);
BENCHMARK(BM_steponly)->Name("pass_step_only")->Arg(3)->Arg(640);
BENCHMARK(BM_pollanddraw)->Name("pass_poll_and_draw")->Arg(3)->Arg(640);

}  // namespace
