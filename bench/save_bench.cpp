// The end state's text of 640 bodies, as the save makes it: six decimals or exact digits, and
// the cost of finding the run length that keeps the passes left, with few passes left and with
// the most that are counted one by one (about four million; beyond, they are divided out).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/lattice.h"
#include "bodies/statefile.h"

namespace {

void BM_statetext(benchmark::State& state, bool exact, double left) {
  static ::state t;
  lattice(t, 640);
  // A run of a day at 0.02 s steps ended with `left` passes of it to go.
  const double h = 0.02;
  const float days = 1;
  const double s = 86400.0 - left * h;
  std::string why;
  for (auto _ : state) {
    std::string text =
        statetext(t.zo, days, s, h, t.r, t.x, t.y, t.z, t.m, t.ro, t.vx, t.vy, t.vz, why, exact);
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK_CAPTURE(BM_statetext, six_few_left, false, 10.0)->Name("statetext/six/10-left");
BENCHMARK_CAPTURE(BM_statetext, exact_few_left, true, 10.0)->Name("statetext/exact/10-left");
BENCHMARK_CAPTURE(BM_statetext, six_many_left, false, 4e6)->Name("statetext/six/4M-left");

}  // namespace
