// The end state's text of 640 bodies, as the save makes it: six decimals or exact digits, and
// the cost of finding the run length that keeps the passes left, with few passes left and with
// the most that are counted one by one (about four million; beyond, they are divided out).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/lattice.h"
#include "bodies/write.h"

using namespace bodies;
using namespace io;

namespace {

void BM_state_text(benchmark::State& state, bool exact, double left) {
  static ::state t;
  lattice(t, 640);
  // A run of a day at 0.02 s steps ended with `left` passes of it to go.
  t.h = 0.02;
  t.t = 1;
  t.s = 86400.0 - left * t.h;
  failure why;
  for (auto _ : state) {
    std::string text = state_text(t, why, exact);
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK_CAPTURE(BM_state_text, six_few_left, false, 10.0)->Name("statetext/six/10-left");
BENCHMARK_CAPTURE(BM_state_text, exact_few_left, true, 10.0)->Name("statetext/exact/10-left");
BENCHMARK_CAPTURE(BM_state_text, six_many_left, false, 4e6)->Name("statetext/six/4M-left");

}  // namespace
