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

// n light bodies on a loose lattice: they pull on each other but never come near.
void lattice(table& t, int n) {
  for (int a = 0; a < n; ++a) {
    t.x[a] = 1e7 * (a % 9) + 1e3 * std::sin(a);
    t.y[a] = 1e7 * ((a / 9) % 9);
    t.z[a] = 1e7 * (a / 81);
    t.m[a] = 1e3 * (1 + a % 7);
    t.ro[a] = 1 + a % 3;
    t.ra[a] = radius(t.m[a], t.ro[a]);
    t.vx[a] = t.vy[a] = t.vz[a] = 0;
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
