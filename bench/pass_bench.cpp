// A whole pass of the main loop on the memory screen (key poll, clock, gravity step, drawing)
// beside the gravity step alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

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

BENCHMARK(BM_pass)->Name("pass")->Arg(3)->Arg(640);
BENCHMARK(BM_steponly)->Name("pass_step_only")->Arg(3)->Arg(640);
BENCHMARK(BM_pollanddraw)->Name("pass_poll_and_draw")->Arg(3)->Arg(640);

}  // namespace
