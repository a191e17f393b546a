// The schemes, the softening and merging off: what each costs a pass against the plain
// kick-drift pass, and the accuracy each keeps on the examples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/lattice.h"
#include "bodies/read.h"
#include "bodies/table.h"
#include "sim/gravity.h"
#include "sim/scheme.h"
#include "study/log.h"

using namespace bodies;
using namespace sim;

namespace {

quiet_step quiet;

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// One way of making a pass, on its own copy of the lattice.
struct way {
  const char* name;
  const scheme* sc;
  double soft;
  bool merging;
};

// The median pass of each way at 640 bodies on `threads` threads (0: every core), and its
// ratio to the kick-drift pass: blocks of 8 passes of each way in turn, so that all meet the
// same load of a shared machine. Counters: kd, lf, soft, softmerge (seconds), and the ratios
// lf_ratio, soft_ratio, softmerge_ratio.
void BM_scheme_cost(benchmark::State& state) {
  const int threads = (int)state.range(0);
  const way ways[] = {
      {"kd", find_scheme("kick-drift"), 0, true},
      {"lf", find_scheme("leapfrog"), 0, true},
      {"soft", find_scheme("kick-drift"), 1e5, false},
      {"softmerge", find_scheme("kick-drift"), 1e5, true},
  };
  constexpr int k = sizeof ways / sizeof ways[0];
  static ::state t[k];
  for (int i = 0; i < k; ++i) {
    t[i] = ::state();
    lattice(t[i], 640);
    t[i].soft = ways[i].soft;
    t[i].merging = ways[i].merging;
  }
  set_threads(threads == 0 ? (int)std::thread::hardware_concurrency() : threads);
  std::vector<double> took[k];
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    for (int i = 0; i < k; ++i) {
      for (int p = 0; p < 2; ++p) ways[i].sc->step(t[i], quiet);  // untimed: the threads wake
      for (int p = 0; p < 8; ++p) {
        const auto t0 = clock::now();
        ways[i].sc->step(t[i], quiet);
        took[i].push_back(std::chrono::duration<double>(clock::now() - t0).count());
      }
    }
  }
  set_threads(0);
  for (int i = 0; i < k; ++i)
    if (t[i].r != 639) state.SkipWithError("bodies merged");
  const double kd = median(took[0]);
  for (int i = 0; i < k; ++i) {
    const double m = median(took[i]);
    state.counters[ways[i].name] = m;
    if (i > 0) state.counters[std::string(ways[i].name) + "_ratio"] = m / kd;
  }
}

BENCHMARK(BM_scheme_cost)->Name("scheme_cost")->Arg(1)->Arg(0)->Iterations(40)->UseRealTime();

// ---- accuracy ----------------------------------------------------------------------------

// A state file of the examples, or of orvant-gen with those arguments, loaded.
bool loaded(::state& st, const std::string& file) {
  st = ::state();
  if (const io::failure f = getdat(file.c_str(), st, -1)) return false;
  st.g = gconstant;
  return true;
}

bool generated(::state& st, const std::string& args) {
  char path[] = "/tmp/orvant-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  const std::string cmd = std::string(ORVANT_GEN) + " " + args + " -o " + path + " 2>/dev/null";
  const bool ok = std::system(cmd.c_str()) == 0 && loaded(st, path);
  std::remove(path);
  return ok;
}

// The largest |dE/E| over `passes` passes of the scheme.
double worst_drift(::state& st, const scheme& sc, long passes) {
  const long double e0 = study::total_energy(st);
  double worst = 0;
  for (long p = 0; p < passes; ++p) {
    st.s = (double)((ld)st.s + (ld)st.h);
    sc.step(st, quiet);
    worst = std::max(worst, (double)std::fabs((study::total_energy(st) - e0) / e0));
  }
  return worst;
}

// The largest distance between two bodies: the size of a configuration.
double size_of(const ::state& st) {
  double most = 0;
  for (int a = 0; a <= st.r; ++a)
    for (int b = a + 1; b <= st.r; ++b)
      most = std::max(most, std::hypot(st.x[b] - st.x[a], st.y[b] - st.y[a], st.z[b] - st.z[a]));
  return most;
}

// The largest distance of a body from where it was in `from`.
double moved(const ::state& st, const ::state& from) {
  double most = 0;
  for (int a = 0; a <= st.r; ++a)
    most = std::max(most, std::hypot(st.x[a] - from.x[a], st.y[a] - from.y[a], st.z[a] - from.z[a]));
  return most;
}

long passes_of(const ::state& st) { return std::lround(run_span(st.t) / st.h); }

// Range: the scheme (0 kick-drift, 1 leapfrog). Counters:
// eight: the largest |dE/E| over examples/eight.dat's period, eight_return (the distance from
// the start at the period's end, over the size), eight_order (log2 of the drift at h over that at h / 2, over
// the same time), eight_4h (the drift at 4 h), binary (the largest |dE/E| of a binary of
// e = 0.5 over its run at 7200 s), reversal (2400 passes forward and 2400 back with -h: the
// distance from the start over the size), cluster (300 bodies of a Plummer sphere, merging off,
// softened by a tenth of the mean distance to the nearest body: the largest |dE/E| over a
// crossing time G M^(5/2) / (2 |E|)^(3/2) at the default step).
void BM_accuracy(benchmark::State& state) {
  const scheme& sc = *find_scheme(state.range(0) == 0 ? "kick-drift" : "leapfrog");
  const std::string eight = std::string(ORVANT_EXAMPLES) + "/eight.dat";
  for (auto _ : state) {
    ::state st, start;
    if (!loaded(st, eight)) return state.SkipWithError("no eight.dat");
    start = st;
    const long n = passes_of(st);
    state.counters["eight_passes"] = (double)n;
    const double at_h = worst_drift(st, sc, n);
    state.counters["eight"] = at_h;
    // The last pass lies past the period by less than a step: taken back along the velocity.
    const double over = st.s - run_span(start.t);
    for (int a = 0; a <= st.r; ++a)
      st.x[a] -= st.vx[a] * over, st.y[a] -= st.vy[a] * over, st.z[a] -= st.vz[a] * over;
    state.counters["eight_return"] = moved(st, start) / size_of(start);
    loaded(st, eight);
    st.h /= 2;
    state.counters["eight_order"] = std::log2(at_h / worst_drift(st, sc, 2 * n));
    loaded(st, eight);
    st.h *= 4;
    state.counters["eight_4h"] = worst_drift(st, sc, n / 4);

    if (!generated(st, "binary --e 0.5 --step 7200")) return state.SkipWithError("no binary");
    state.counters["binary"] = worst_drift(st, sc, passes_of(st));

    loaded(st, eight);
    worst_drift(st, sc, 2400);
    st.h = -st.h;
    st.kick_kept = false;  // a backward run starts anew, as from a state file
    worst_drift(st, sc, 2400);
    state.counters["reversal"] = moved(st, start) / size_of(start);

    if (!generated(st, "cluster 300")) return state.SkipWithError("no cluster");
    double spacing = 0;
    for (int a = 0; a <= st.r; ++a) {
      double nearest = INFINITY;
      for (int b = 0; b <= st.r; ++b)
        if (b != a)
          nearest = std::min(nearest, std::hypot(st.x[b] - st.x[a], st.y[b] - st.y[a],
                                                 st.z[b] - st.z[a]));
      spacing += nearest / (st.r + 1);
    }
    st.soft = spacing / 10;
    st.merging = false;
    long double mass = 0;
    for (int a = 0; a <= st.r; ++a) mass += st.m[a];
    const double e = (double)study::total_energy(st);
    const double crossing =
        (double)(gconstant * std::pow(mass, 2.5L) / std::pow(2 * std::fabs(e), 1.5));
    const long cn = std::lround(crossing / st.h);
    state.counters["cluster_passes"] = (double)cn;
    state.counters["cluster_soft_m"] = st.soft;
    state.counters["cluster"] = worst_drift(st, sc, cn);
    state.counters["cluster_bodies"] = st.r + 1;
  }
}

BENCHMARK(BM_accuracy)->Name("accuracy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
