// The time budget of a whole run: the lattice of 640 bodies for 1001 passes, made in-process as
// the driver makes it (load, threads, screen, study, the passes, the save) on the memory screen,
// every part timed. `budget/0` runs on every core: in each round a run forced to every core, one
// with the tuner's probes put in at the tuner's own spacing (a quarter fewer threads for 5
// passes after 16, 32, 64 ... passes, as when every try loses), whose parts are the budget, and
// one on the default threads; then the settled pass on every core is taken apart from outside.
// `budget/1` is one run on one thread a round. No log, track or movie is asked for; the
// process's own start (exec, libraries) is outside. Counters, 5 rounds: ms_PART, the median
// total of a part, pct_PART, the median share of the whole run, x_whole_*, the median ratio of
// the forced and the default run to the budget's. The settled pass is split into the work of
// the serial pass, the chains' redundancy, the machine's slowdown, the threads' wait at the
// start and at the drift of the end, and the rest (idle_middle_end: the last chunks, the join).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/lattice.h"
#include "bodies/passes.h"
#include "bodies/read.h"
#include "bodies/write.h"
#include "display/keys.h"
#include "display/options.h"
#include "display/platform.h"
#include "display/progress.h"
#include "display/view.h"
#include "sim/gravity.h"
#include "sim/pool.h"
#include "study/log.h"

using namespace bodies;
using namespace display;
using namespace sim;
using namespace study;

namespace {

using clk = std::chrono::steady_clock;
double since(clk::time_point t0) { return std::chrono::duration<double>(clk::now() - t0).count(); }

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

const int every_core = std::clamp((int)std::thread::hardware_concurrency(), 1, max_threads);
constexpr int first_passes = 10;  // the passes of a run's start, against the settled ones

// The threads of pass k: forced to every core, to one, the default's (0), or every core with
// the tuner's probes.
int on_every(long) { return every_core; }
int on_one(long) { return 1; }
int on_default(long) { return 0; }
bool probing(long k) {
  long at = 0;
  for (long gap = 16;; gap = std::min(2 * gap, 1024L)) {
    if (k < (at += gap)) return false;
    if (k < (at += 5)) return true;
  }
}
int on_probed(long k) { return probing(k) ? every_core - std::max(1, every_core / 4) : every_core; }

struct run_times {
  double start = 0, poll = 0, step = 0, draw = 0, study = 0, save = 0, whole = 0;
  double first = 0, probes = 0, settled = 0;  // of the step: the first passes' excess, ...
};

// One run of the file `in`, saved to `out`, each pass on the threads `on` gives it.
run_times timed_run(const char* in, const char* out, int (*on)(long)) {
  static state st;
  static run_study sd;
  st = state();
  sd = run_study();
  run_record rec;
  run_times p;
  const auto t0 = clk::now();
  start_threads(on(0));
  read_study(sd, {});
  st.s = 0, st.g = gconstant;
  if (getdat(in, st) || check_study(sd, st) || opengraph()) return p;
  reserve_state(st.r);
  start_run(rec, st.t);
  if (start_study(sd, st, rec)) return p;
  p.start = since(t0);
  std::vector<double> steps;
  quiet_step quiet;
  for (long k = 0; pass_due(st.t, st.s) && rec.ex != 1; ++k) {
    if (on != on_default) set_threads(on(k));
    const auto a = clk::now();
    if (kbhit()) hit(rec, st, (char)getch());
    const auto b = clk::now();
    st.s = clock_tick(st.s, st.h);
    schemes[0].step(st, quiet);
    const auto c = clk::now();
    if (rec.plot == 1) flatscr(st.x, st.y, st);
    const auto d = clk::now();
    run_figures& f = rec.figures;
    ++f.passes, f.s = st.s, f.h = st.h, f.r = st.r;
    study_pass(sd, st, rec);
    const auto e = clk::now();
    using std::chrono::duration;
    p.poll += duration<double>(b - a).count();
    steps.push_back(duration<double>(c - b).count());
    p.draw += duration<double>(d - c).count();
    p.study += duration<double>(e - d).count();
  }
  const auto s0 = clk::now();
  end_study(sd, st);
  closegraph(rec);
  save_study(sd);
  putdat(out, st, false, {});
  p.save = since(s0);
  p.whole = since(t0);
  // The settled pass: the median after the first 100 passes, the probes and those after them.
  std::vector<double> settled;
  for (size_t k = 100; k < steps.size(); ++k)
    if (!probing((long)k) && !probing((long)k - 1)) settled.push_back(steps[k]);
  const double m = median(settled);
  for (size_t k = 0; k < steps.size(); ++k) {
    p.step += steps[k];
    const bool probe = on == on_probed && (probing((long)k) || probing((long)k - 1));
    if (k < first_passes) p.first += steps[k] - m;
    else if (probe) p.probes += steps[k] - m;
  }
  p.settled = m;
  return p;
}

// The settled pass on every core from outside, per pass: the work on one thread (the serial
// pass) over T, the chains' redundancy (the chains of every body on one thread, over T), the
// machine's slowdown (T serial passes at once), the threads' wait at the start (each
// worker's lag from the call of an empty job of the pool), and at the end while one thread
// drifts the bodies.
struct pass_parts {
  double work, redundant, machine, start_wait, end_drift, empty_job;
  double serial, chains, ceiling;  // one pass: serial, chains on one thread, one of T serial at once
};

std::vector<clk::time_point> stamps(max_threads);
void stamp(int k) { stamps[k] = clk::now(); }

template <class F>
double median_of(int times, F f) {
  std::vector<double> v;
  for (int k = 0; k < times; ++k) {
    const auto t0 = clk::now();
    f();
    v.push_back(since(t0));
  }
  return median(v);
}

// The median pass of `fn` on its own copy of `st` when `threads` new threads make 5 each at once.
template <class F>
double at_once(const state& st, int threads, F fn) {
  std::vector<state> copies(threads, st);
  std::vector<std::vector<double>> took(threads);
  {
    std::latch go(threads);
    std::vector<std::jthread> runs;
    for (int k = 0; k < threads; ++k)
      runs.emplace_back([&, k] {
        go.arrive_and_wait();
        took[k].push_back(median_of(5, [&] { fn(copies[k]); }));
      });
  }
  std::vector<double> each;
  for (auto& v : took) each.insert(each.end(), v.begin(), v.end());
  return median(each);
}

pass_parts pass_apart(int n, int threads) {
  static state st;
  lattice(st, n);
  quiet_step quiet;
  // In turn, 5 times: the serial pass and the chains on one new thread alone, and the serial
  // pass on every thread at once (the ceiling; the chains share their setup, so not those).
  auto serial_one = [&](state& t) { serial_pass(t, quiet, true); };
  auto chains_one = [](state& t) { chain_pass(t, 1); };
  std::vector<double> serial, chains, each;
  for (int round = 0; round < 5; ++round) {
    serial.push_back(at_once(st, 1, serial_one));
    chains.push_back(at_once(st, 1, chains_one));
    each.push_back(at_once(st, threads, serial_one));
  }
  set_threads(threads);
  std::vector<double> lag, empty;
  for (int i = 0; i < 101; ++i) {
    pair_loop(st, quiet, true);  // the workers as a pass leaves them
    const auto t0 = clk::now();
    const int k = pool_run(threads, stamp);
    empty.push_back(since(t0));
    double sum = 0;
    for (int w = 1; w < k; ++w) sum += std::chrono::duration<double>(stamps[w] - t0).count();
    lag.push_back(sum / threads);
  }
  const double drifted = median_of(9, [&] { drift(st); });
  const double T = threads;
  const double one = median(serial), chained = median(chains);
  return {one / T, (chained - one) / T, (median(each) - one) / T, median(lag),
          drifted * (T - 1) / T, median(empty), one, chained, median(each)};
}

struct scratch {
  std::string p;
  explicit scratch(const char* name)
      : p("/tmp/orvant-budget-" + std::to_string(getpid()) + "-" + name) {}
  ~scratch() { unlink(p.c_str()); }
};

void BM_budget(benchmark::State& state) {
  const bool one = state.range(0) == 1;
  static scratch in("in.dat"), out("out.dat");
  static bool made = [] {
    static ::state t;
    lattice(t, 640);
    t.t = 10.0f, t.h = 864;  // 100 steps a day: 1001 passes
    display_options opt;
    opt.display = "memory";
    use_options(opt);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
    return !save_state(in.p.c_str(), t);
  }();
  if (!made) return state.SkipWithError("no state file");
  std::map<std::string, std::vector<double>> got;
  auto put = [&](const char* name, double seconds) { got[name].push_back(seconds); };
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      const run_times r = timed_run(in.p.c_str(), out.p.c_str(), one ? on_one : on_probed);
      put("whole", r.whole), put("start", r.start), put("poll", r.poll), put("draw", r.draw);
      put("study", r.study), put("save", r.save), put("step", r.step);
      put("first_passes", r.first), put("probes", r.probes), put("settled_pass", r.settled);
      const double outside = r.whole - r.start - r.poll - r.step - r.draw - r.study - r.save;
      put("other", outside);
      const double steady = r.step - r.first - r.probes;  // the settled passes' steps
      if (one) continue;
      put("whole_forced", timed_run(in.p.c_str(), out.p.c_str(), on_every).whole);
      put("whole_default", timed_run(in.p.c_str(), out.p.c_str(), on_default).whole);
      const pass_parts q = pass_apart(640, every_core);
      const double of = steady / r.settled;  // settled passes' time over one settled pass
      const double middle =
          r.settled - q.work - q.redundant - q.machine - q.start_wait - q.end_drift;
      put("step_work", q.work * of), put("step_redundant", q.redundant * of);
      put("step_machine", q.machine * of), put("idle_start", q.start_wait * of);
      put("idle_end_drift", q.end_drift * of), put("idle_middle_end", middle * of);
      put("pass_empty_job", q.empty_job), put("pass_serial", q.serial);
      put("pass_chains_one", q.chains), put("pass_at_once", q.ceiling);
    }
    state.SetIterationTime(median(got["whole"]));
  }
  set_threads(0);
  // Each share the median over the rounds of the part over that round's whole run.
  const std::vector<double>& whole = got["whole"];
  for (auto& [name, v] : got) {
    state.counters["ms_" + name] = median(v) * 1e3;
    std::vector<double> share(v.size());
    for (size_t k = 0; k < v.size(); ++k) share[k] = v[k] / whole[k];
    if (name != "whole" && name.find("whole") == 0) state.counters["x_" + name] = median(share);
    else if (name != "settled_pass" && name.find("pass_") != 0)
      state.counters["pct_" + name] = 100 * median(share);
  }
}

BENCHMARK(BM_budget)->Name("budget")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime();

}  // namespace
