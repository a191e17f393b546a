// Cost of one gravity step without merges, per pair of bodies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "bench/lattice.h"
#include "bodies/table.h"
#include "sim/gravity.h"
#include "tests/literal.h"

using namespace bodies;

using namespace app;
using namespace sim;

namespace {

void perpair(benchmark::State& state, int n) {
  const double pairs = n * (n - 1) / 2.0;
  state.counters["ns_per_pair"] = benchmark::Counter(
      pairs * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

using stepfn = void (*)(::state&);

// The merges, which these tables never make, shown to nobody.
quiet_step quiet;

// The step as a scheme makes it (the pair loop and the drift), and its forms.
void whole(::state& t) { pair_loop(t, quiet, true); }
void serial(::state& t) { serial_pass(t, quiet, true); }
void plain(::state& t) { plain_pass(t, quiet, true); }
void literal(::state& t) { literalstep(t, quiet); }

template <stepfn Step>
void BM_step(benchmark::State& state) {
  static ::state t;
  const int n = (int)state.range(0);
  lattice(t, n);
  for (auto _ : state) {
    Step(t);
    benchmark::DoNotOptimize(t.vx[0]);
  }
  if (t.r != n - 1) state.SkipWithError("bodies merged");
  perpair(state, n);
}

// The chains of every body on the calling thread alone: the work the chains spread over
// threads, against the step on one thread (each pair across two chunks has its separation and
// distance formed twice).
void chainsone(::state& t) { chain_pass(t, 1); }

BENCHMARK(BM_step<chainsone>)->Name("chains_one_thread")->Arg(200)->Arg(320)->Arg(640);

// The production step on the threads a run takes: as ORVANT_THREADS sets, else the tuner's.
void production(::state& t) {
  static const int asked = [] {
    settings set;
    return read_settings(set) == 0 ? set.threads : 0;
  }();
  set_threads(asked);
  whole(t);
}

// The production step, the step on one thread, the plain form and the literal form.
BENCHMARK(BM_step<production>)->Name("gravity")->Arg(3)->Arg(5)->Arg(40)->Arg(640);
BENCHMARK(BM_step<serial>)->Name("serial")->Arg(3)->Arg(5)->Arg(40)->Arg(640);
BENCHMARK(BM_step<plain>)->Name("plain")->Arg(3)->Arg(5)->Arg(40)->Arg(640);
BENCHMARK(BM_step<literal>)->Name("literal")->Arg(3)->Arg(5)->Arg(40)->Arg(640);

// Scaling on one thread: the time per step should grow as the number of pairs.
BENCHMARK(BM_step<serial>)
    ->Name("scaling")
    ->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Arg(120)->Arg(160)->Arg(240)->Arg(320)->Arg(480)
    ->Arg(640);

// The production step on 1, 2, 4 and 8 threads, at sizes about the threshold and above.
void BM_threads(benchmark::State& state) {
  static ::state t;
  const int n = (int)state.range(0);
  lattice(t, n);
  set_threads((int)state.range(1));
  for (auto _ : state) {
    whole(t);
    benchmark::DoNotOptimize(t.vx[0]);
  }
  set_threads(0);
  if (t.r != n - 1) state.SkipWithError("bodies merged");
  perpair(state, n);
}

BENCHMARK(BM_threads)
    ->Name("threads")
    ->ArgsProduct({{64, 96, 128, 160, 240, 320, 640}, {1, 2, 4, 8}})
    ->UseRealTime();

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Seconds of `passes` one-thread passes on each of `together` tables at once, each on a thread
// of its own started with the others, from the start to the end of the last.
double together(std::vector<::state>& tables, int passes) {
  using clock = std::chrono::steady_clock;
  const int k = (int)tables.size();
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  auto work = [&](int i) {
    ::state& t = tables[i];
    ready.fetch_add(1);
    while (!go.load(std::memory_order_acquire)) __builtin_ia32_pause();
    for (int p = 0; p < passes; ++p)
      serial(t);
  };
  std::vector<std::thread> others;
  for (int i = 1; i < k; ++i) others.emplace_back(work, i);
  while (ready.load() < k - 1) std::this_thread::yield();
  const auto t0 = clock::now();
  go.store(true, std::memory_order_release);
  work(0);
  for (std::thread& o : others) o.join();
  return std::chrono::duration<double>(clock::now() - t0).count();
}

// Speed-up of the production step on T threads over the step on one, beside the machine's
// ceiling for T threads in the same run: blocks of each in turn, so that all meet the same load
// of a shared machine. A block of 16 passes on one thread (the first 2 untimed); a block of T
// independent one-thread passes started together, 12 each, whose wall time against 12 times
// the median one-thread pass gives the ceiling, T times the one alone over the T together; a
// block of 300 threaded passes, the first 100 untimed: in them the threads, and the virtual
// CPUs they run on, wake up after the other blocks, and on a virtual machine the threads take
// about a hundred passes to settle on their processors again, as they do once at the start of
// a run whose passes follow each other. Range: bodies, threads, the scheme (spread_form).
// Counters: the median pass on one thread and on T, speedup (their ratio), ceiling (median of
// the blocks'), of_ceiling (speedup over ceiling).
void BM_speedup(benchmark::State& state) {
  static ::state one, many;
  const int n = (int)state.range(0), nt = (int)state.range(1);
  lattice(one, n);
  lattice(many, n);
  std::vector<::state> apart(nt);
  for (::state& t : apart) lattice(t, n);
  set_threads(nt);
  set_spread_form((spread_form)state.range(2));
  std::vector<double> tone, tmany, ceil;
  constexpr int threaded = 300, untimed = 100, each = 12;
  using clock = std::chrono::steady_clock;
  auto seconds = [](clock::time_point since) {
    return std::chrono::duration<double>(clock::now() - since).count();
  };
  for (auto _ : state) {
    std::vector<double> block;
    for (int k = 0; k < 16; ++k) {
      const auto t0 = clock::now();
      serial(one);
      if (k >= 2) block.push_back(seconds(t0));
    }
    tone.insert(tone.end(), block.begin(), block.end());
    ceil.push_back(nt * each * median(block) / together(apart, each));
    double spent = 0;
    for (int k = 0; k < threaded; ++k) {
      const auto t0 = clock::now();
      whole(many);
      if (k >= untimed) tmany.push_back(seconds(t0)), spent += tmany.back();
    }
    state.SetIterationTime(spent / (threaded - untimed));
  }
  set_threads(0);
  set_spread_form(spread_form::by_rule);
  if (one.r != n - 1 || many.r != n - 1) state.SkipWithError("bodies merged");
  if (tone.empty()) return;
  const double a = median(tone), b = median(tmany), c = median(ceil);
  state.counters["one_us"] = a * 1e6;
  state.counters["threads_us"] = b * 1e6;
  state.counters["speedup"] = a / b;
  state.counters["ceiling"] = c;
  state.counters["of_ceiling"] = a / b / c;
}

// Every number of threads from 1 to every core; by the rule, the wavefront alone and the
// chains alone.
std::vector<int64_t> threadcounts() {
  std::vector<int64_t> v;
  for (int k = 1; k <= (int)std::thread::hardware_concurrency(); ++k) v.push_back(k);
  return v;
}

BENCHMARK(BM_speedup)
    ->Name("speedup")
    ->ArgsProduct({{200, 320, 640},
                   threadcounts(),
                   {(int64_t)spread_form::by_rule, (int64_t)spread_form::wavefront,
                    (int64_t)spread_form::chains}})
    ->UseManualTime()
    ->Iterations(6);

// Which number of threads is fastest for a table of n bodies: blocks of passes on each number
// from 1 to every core in turn, in an order that moves from round to round, on one table; the
// first passes of a block are untimed. Counters: best, the number with the fastest median pass;
// x_best and x_T, the speed-up of that number and of T threads over one thread. (The default
// is left out: its tries would meet the threads just woken from the blocks between.)
void BM_counts(benchmark::State& state) {
  static ::state t;
  const int n = (int)state.range(0);
  lattice(t, n);
  const int most = (int)std::thread::hardware_concurrency();
  std::vector<std::vector<double>> times(most + 1);
  constexpr int block = 40, untimed = 10;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    for (int round = 0; round < 8; ++round) {
      for (int j = 0; j < most; ++j) {
        const int k = 1 + (j + round) % most;
        set_threads(k);
        for (int p = 0; p < block; ++p) {
          const auto t0 = clock::now();
          whole(t);
          if (p >= untimed)
            times[k].push_back(std::chrono::duration<double>(clock::now() - t0).count());
        }
      }
    }
  }
  set_threads(0);
  if (t.r != n - 1) state.SkipWithError("bodies merged");
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  std::vector<double> med(most + 1);
  for (int k = 1; k <= most; ++k) med[k] = median(times[k]);
  const int best = (int)(std::min_element(med.begin() + 1, med.end()) - med.begin());
  state.counters["best"] = best;
  state.counters["x_best"] = med[1] / med[best];
  for (int k : {2, 4, 8, most}) state.counters["x_" + std::to_string(k)] = med[1] / med[k];
}

BENCHMARK(BM_counts)
    ->Name("counts")
    ->Arg(128)->Arg(160)->Arg(200)->Arg(240)->Arg(320)->Arg(400)->Arg(480)->Arg(640)
    ->Iterations(1)
    ->Repetitions(1);

// The floor: six independent extended divisions and one extended square root per pair, the
// work a pair cannot do without, over as many pairs as a step at n bodies has. As in the step,
// the dividends and divisors are products of doubles, with full 64-bit significands, and the
// square root is taken of a double.
void BM_floor(benchmark::State& state) {
  const int n = (int)state.range(0);
  const long pairs = (long)n * (n - 1) / 2;
  static double p[cap], q[cap];
  for (int a = 0; a < cap; ++a) p[a] = 1 + std::sin(a + 0.5) / 3, q[a] = 3 + std::cos(a + 0.25);
  const double c0 = 1 / 3.0, c1 = 1 / 7.0, c2 = 1 / 11.0, c3 = 1 / 13.0, c4 = 1 / 17.0,
               c5 = 1 / 19.0;
  for (auto _ : state) {
    ld s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0;
    for (long k = 0, a = 0; k < pairs; ++k, a = (a + 1 == cap) ? 0 : a + 1) {
      const ld u = p[a], d3 = ((ld)q[a] * q[a]) * q[a];
      s0 += (u * c0) / d3;
      s1 += (u * c1) / d3;
      s2 += (u * c2) / d3;
      s3 += (u * c3) / d3;
      s4 += (u * c4) / d3;
      s5 += (u * c5) / d3;
      s6 += sqrtl((ld)q[a]);
    }
    benchmark::DoNotOptimize(s0 + s1 + s2 + s3 + s4 + s5 + s6);
  }
  perpair(state, n);
}

BENCHMARK(BM_floor)->Name("floor")->Arg(3)->Arg(5)->Arg(40)->Arg(640);

}  // namespace
