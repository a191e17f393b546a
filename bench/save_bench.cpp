// The end state's text of 640 bodies, as the save makes it: six decimals or exact digits, and
// the cost of finding the run length that keeps the passes left, each candidate counted by the
// loop's own additions a stretch at a time: with few passes left, with millions, and with more
// than any run has (10^15), where the count must not grow with the passes.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/lattice.h"
#include "bodies/passes.h"
#include "bodies/write.h"

using namespace bodies;
using namespace io;

namespace {

void BM_state_text(benchmark::State& state, bool exact, double left) {
  static ::state t;
  lattice(t, 640);
  // A run of at least a day at 0.02 s steps ended with about `left` passes of it to go.
  t.h = 0.02;
  t.t = left * t.h > 43200 ? (float)(2 * left * t.h / 86400) : 1;
  t.s = (double)t.t * 86400.0 - left * t.h;
  failure why;
  for (auto _ : state) {
    std::string text = state_text(t, why, exact);
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK_CAPTURE(BM_state_text, six_few_left, false, 10.0)->Name("statetext/six/10-left");
BENCHMARK_CAPTURE(BM_state_text, exact_few_left, true, 10.0)->Name("statetext/exact/10-left");
BENCHMARK_CAPTURE(BM_state_text, six_many_left, false, 4e6)->Name("statetext/six/4M-left");
BENCHMARK_CAPTURE(BM_state_text, six_16m_left, false, 1.6e7)->Name("statetext/six/16M-left");
BENCHMARK_CAPTURE(BM_state_text, exact_16m_left, true, 1.6e7)->Name("statetext/exact/16M-left");
BENCHMARK_CAPTURE(BM_state_text, six_1g_left, false, 1e9)->Name("statetext/six/1G-left");
BENCHMARK_CAPTURE(BM_state_text, six_1p_left, false, 1e15)->Name("statetext/six/1e15-left");

// The count alone, at 0.165248422 s a step (not a power of 2, so every binade rounds it anew),
// for runs of about `passes` passes.
void BM_passes_left(benchmark::State& state, double passes) {
  const double h = 0.165248422;
  const float t = (float)(passes * h / 86400);
  for (auto _ : state) benchmark::DoNotOptimize(passes_left(t, h, h));
}

BENCHMARK_CAPTURE(BM_passes_left, 1e6, 1e6)->Name("passesleft/1e6");
BENCHMARK_CAPTURE(BM_passes_left, 1.6e7, 1.6e7)->Name("passesleft/1.6e7");
BENCHMARK_CAPTURE(BM_passes_left, 1e9, 1e9)->Name("passesleft/1e9");
BENCHMARK_CAPTURE(BM_passes_left, 1e15, 1e15)->Name("passesleft/1e15");

}  // namespace
