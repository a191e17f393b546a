// A whole pass of the main loop on the memory screen (key poll, clock, gravity step, drawing)
// beside the gravity step alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "bodies/table.h"
#include "display/keys.h"
#include "display/platform.h"
#include "display/view.h"
#include "sim/gravity.h"
#include "sim/pass.h"

namespace {

constexpr double G = 6.67259e-11;

struct table {
  double x[cap], y[cap], z[cap], m[cap], ro[cap], ra[cap], vx[cap], vy[cap], vz[cap];
  int r = -1;
  float zo = 1e6f;
};

void spread(table& t, int n) {
  for (int a = 0; a < n; ++a) {
    t.x[a] = 1e7 * (a % 9 - 4 + 0.3 * std::sin(1.1 * a));
    t.y[a] = 1e7 * ((a / 9) % 9 - 4 + 0.3 * std::sin(1.3 * a + 1));
    t.z[a] = 1e7 * (a / 81 + 0.3 * std::sin(1.7 * a + 2));
    t.m[a] = 1e3 * (2 + std::sin(0.7 * a));
    t.ro[a] = 2 + std::cos(0.3 * a);
    t.ra[a] = radius(t.m[a], t.ro[a]);
    t.vx[a] = 1e-3 * std::sin(2.1 * a);
    t.vy[a] = 1e-3 * std::sin(2.3 * a);
    t.vz[a] = 1e-3 * std::sin(2.9 * a);
  }
  t.r = n - 1;
}

void memoryscreen() {
  setenv("ORVANT_DISPLAY", "memory", 1);
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  close(null);
}

void BM_pass(benchmark::State& state) {
  static table t;
  spread(t, (int)state.range(0));
  memoryscreen();
  opengraph();
  double s = 0, h = 60;
  double* o[2] = {t.x, t.y};
  for (auto _ : state) {
    pass(t.x, t.y, t.z, t.m, t.ro, t.ra, t.vx, t.vy, t.vz, o, t.r, t.zo, s, h, G);
  }
  closegraph();
  benchmark::DoNotOptimize(s);
}

void BM_steponly(benchmark::State& state) {
  static table t;
  spread(t, (int)state.range(0));
  for (auto _ : state) {
    gravity(t.x, t.y, t.z, t.m, t.ro, t.ra, t.vx, t.vy, t.vz, t.r, 60, G, t.zo);
  }
}

// The poll and the drawing alone, at the same size.
void BM_pollanddraw(benchmark::State& state) {
  static table t;
  spread(t, (int)state.range(0));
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
