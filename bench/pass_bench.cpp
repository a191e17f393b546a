// A whole pass of the main loop on the memory screen (key poll, clock, gravity step, drawing)
// beside the gravity step alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "bench/lattice.h"
#include "bodies/table.h"
#include "display/keys.h"
#include "display/platform.h"
#include "display/view.h"
#include "sim/gravity.h"
#include "sim/pass.h"

namespace {

void memoryscreen() {
  setenv("ORVANT_DISPLAY", "memory", 1);
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  close(null);
}

void BM_pass(benchmark::State& state) {
  static ::state t;
  lattice(t, (int)state.range(0));
  memoryscreen();
  opengraph();
  double s = 0, h = 60;
  double* o[2] = {t.x, t.y};
  for (auto _ : state) {
    pass(t.x, t.y, t.z, t.m, t.ro, t.ra, t.vx, t.vy, t.vz, o, t.r, t.zo, s, h, gconstant);
  }
  closegraph();
  benchmark::DoNotOptimize(s);
}

void BM_steponly(benchmark::State& state) {
  static ::state t;
  lattice(t, (int)state.range(0));
  for (auto _ : state) {
    gravity(t.x, t.y, t.z, t.m, t.ro, t.ra, t.vx, t.vy, t.vz, t.r, 60, gconstant, t.zo);
  }
}

// The poll and the drawing alone, at the same size.
void BM_pollanddraw(benchmark::State& state) {
  static ::state t;
  lattice(t, (int)state.range(0));
  memoryscreen();
  opengraph();
  for (auto _ : state) {
    if (kbhit()) getch();
    flatscr(t.x, t.y, t.r, t.zo);
  }
  closegraph();
}

BENCHMARK(BM_pass)->Name("pass")->Arg(3)->Arg(640);
BENCHMARK(BM_steponly)->Name("pass_step_only")->Arg(3)->Arg(640);
BENCHMARK(BM_pollanddraw)->Name("pass_poll_and_draw")->Arg(3)->Arg(640);

}  // namespace
