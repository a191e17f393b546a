// Cost of one gravity step without merges, per pair of bodies.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bodies/table.h"
#include "sim/gravity.h"
#include "tests/literal.h"

namespace {

constexpr double G = 6.67259e-11;

struct table {
  double x[cap], y[cap], z[cap], m[cap], ro[cap], ra[cap], vx[cap], vy[cap], vz[cap];
  int r = -1;
  float zo = 1e7f;
};

// n light bodies on a loose jittered lattice: they pull on each other but never come near.
// Every value has a full significand, as in a real run (a divider may finish short ones early).
void lattice(table& t, int n) {
  for (int a = 0; a < n; ++a) {
    t.x[a] = 1e7 * (a % 9 + 0.3 * std::sin(1.1 * a));
    t.y[a] = 1e7 * ((a / 9) % 9 + 0.3 * std::sin(1.3 * a + 1));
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

template <void (*Step)(double*, double*, double*, double*, double*, double*, double*, double*,
                       double*, int&, double, double, float&)>
void BM_step(benchmark::State& state) {
  static table t;
  const int n = (int)state.range(0);
  lattice(t, n);
  for (auto _ : state) {
    Step(t.x, t.y, t.z, t.m, t.ro, t.ra, t.vx, t.vy, t.vz, t.r, 60.0, G, t.zo);
    benchmark::DoNotOptimize(t.vx[0]);
  }
  if (t.r != n - 1) state.SkipWithError("bodies merged");
  const double pairs = n * (n - 1) / 2.0;
  state.counters["ns_per_pair"] = benchmark::Counter(
      pairs * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_step<gravity>)->Name("gravity")->Arg(5)->Arg(40)->Arg(640);
BENCHMARK(BM_step<gravity_literal>)->Name("gravity_literal")->Arg(5)->Arg(40)->Arg(640);

}  // namespace

namespace {

// The floor: six independent extended divisions and one extended square root per pair, the
// work a pair cannot do without, over as many pairs as a step at n bodies has.
void BM_floor(benchmark::State& state) {
  const int n = (int)state.range(0);
  const long pairs = (long)n * (n - 1) / 2;
  static double num[cap], den[cap];
  // Operands with full significands, as the step's are: a divider may finish short ones early.
  for (int a = 0; a < cap; ++a) num[a] = 1 + std::sin(a + 0.5), den[a] = 3 + std::cos(a + 0.25);
  for (auto _ : state) {
    ld s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0;
    for (long p = 0, a = 0; p < pairs; ++p, a = (a + 1 == cap - 1) ? 0 : a + 1) {
      const ld q = den[a], w = num[a];
      s0 += w / q;
      s1 += (w + 1) / q;
      s2 += (w + 2) / q;
      s3 += (w + 3) / q;
      s4 += (w + 4) / q;
      s5 += (w + 5) / q;
      s6 += sqrtl(w + q);
    }
    benchmark::DoNotOptimize(s0 + s1 + s2 + s3 + s4 + s5 + s6);
  }
  state.counters["ns_per_pair"] = benchmark::Counter(
      pairs * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_floor)->Name("floor")->Arg(5)->Arg(40)->Arg(640);

}  // namespace
