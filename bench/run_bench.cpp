// Whole runs of the built program as a user meets them: each run a new process (loading,
// threads made, every pass, the report), on the memory screen with standard input from
// /dev/null, timed from the start of the process to its end. The thread counts take turns
// within each round, in an order that moves from round to round, so that all meet the same
// load of a shared machine; reports the median run of each and its speed-up over one thread.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/lattice.h"
#include "bodies/write.h"

using namespace bodies;
using namespace io;

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A scratch file of the benchmarks, removed at exit.
struct scratchfile {
  fs::path p;
  explicit scratchfile(const std::string& name)
      : p(fs::temp_directory_path() / ("orvant-bench-" + std::to_string(getpid()) + "-" + name)) {}
  ~scratchfile() {
    std::error_code ec;
    fs::remove(p, ec);
  }
};

// n bodies of the benchmarks' lattice (no two ever merge) for `passes` passes of 864 s.
const fs::path& latticefile(int n, int passes) {
  static std::map<std::pair<int, int>, scratchfile> files;
  const auto key = std::make_pair(n, passes);
  auto it = files.find(key);
  if (it == files.end())
    it = files.emplace(key, "lattice-" + std::to_string(n) + "-" + std::to_string(passes) +
                                ".dat").first;
  const fs::path& p = it->second.p;
  if (!fs::exists(p)) {
    static ::state t;
    lattice(t, n);
    // 100 steps of 864 s make one day: the run makes passes - 1 steps and one more.
    t.t = (float)(passes - 1) / 100;
    t.h = 864;
    const failure why = save_state(p.c_str(), t);
    if (why) std::fprintf(stderr, "%s\n", why.message.c_str());
  }
  return p;
}

// The demo's disk of 200 planetesimals, from the generator.
const fs::path& disk200() {
  static scratchfile f("disk-200.dat");
  if (!fs::exists(f.p)) {
    const std::string cmd = std::string(ORVANT_GEN) + " disk 200 -o " + f.p.string();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot run %s\n", cmd.c_str());
  }
  return f.p;
}

// Starts the program `bin` on `state` with ORVANT_THREADS=threads (0: unset) and the settings
// `extra`; returns its process, or -1.
pid_t start_run(std::string bin, const fs::path& state, int threads,
               const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("ORVANT_", 0) != 0) env.push_back(v);
  }
  env.push_back("ORVANT_DISPLAY=memory");
  if (threads > 0) env.push_back("ORVANT_THREADS=" + std::to_string(threads));
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string st = state.string(), proj = "xy";
  char* argv[] = {bin.data(), st.data(), proj.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int err = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return err == 0 ? pid : -1;
}

bool ended(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The program to run: the one built here, or, for the runs of `before`, the one that
// BENCH_BEFORE names (a build of older code, to compare in the same rounds).
std::string program(bool before) {
  const char* e = std::getenv("BENCH_BEFORE");
  return before && e != nullptr && *e != '\0' ? e : ORVANT_BIN;
}

// Seconds of one run of the program on `state` with ORVANT_THREADS=threads (0: unset) and the
// settings `extra`; a negative value when it could not run or ended with a status other than 0.
double onerun(const fs::path& state, int threads, bool before = false,
              const std::vector<std::string>& extra = {}) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!ended(start_run(program(before), state, threads, extra))) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds of k one-thread runs on `state` started together, from the start of the first to
// the end of the last; negative if one failed.
double together(const fs::path& state, int k) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<pid_t> runs;
  for (int i = 0; i < k; ++i) runs.push_back(start_run(ORVANT_BIN, state, 1));
  bool ok = true;
  for (pid_t p : runs) ok &= ended(p);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return ok ? s : -1;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

int cores() { return (int)std::thread::hardware_concurrency(); }

// What one run takes: threads (0: ORVANT_THREADS unset), and whether the program is that of
// BENCH_BEFORE.
struct runkind {
  int threads;
  bool before = false;
};

// `rounds` rounds of runs of each kind in turn, the first on one thread. With
// `ceiling`, each round also starts T one-thread runs together for every count T above 1 (the
// default's T: every core): T times the one-thread run over those T together is the ceiling
// of T threads. Counters: ms_1, the median run on one thread in milliseconds, and for each
// other count T, x_T (x_default for the default, x_before_T for the older program), the median
// on one thread over the median on T, and with `ceiling` c_T, the median ceiling, and of_c_T,
// x_T over c_T.
void interleaved(benchmark::State& state, const fs::path& file, std::vector<runkind> counts,
                 int rounds, bool ceiling = false) {
  std::vector<std::vector<double>> times(counts.size()), ceil(counts.size());
  auto width = [](runkind c) { return c.threads == 0 ? cores() : c.threads; };
  for (auto _ : state) {
    for (int k = 0; k < rounds; ++k) {
      std::vector<double> round(counts.size(), -1);
      for (size_t j = 0; j < counts.size(); ++j) {
        const size_t c = (j + k) % counts.size();
        const double s = onerun(file, counts[c].threads, counts[c].before);
        if (s < 0) {
          state.SkipWithError("a run failed");
          return;
        }
        times[c].push_back(s);
        round[c] = s;
      }
      if (!ceiling) continue;
      std::map<int, double> of;  // the ceiling of each width, measured once a round
      for (size_t c = 1; c < counts.size(); ++c) {
        const int wide = width(counts[c]);
        if (wide < 2) continue;
        if (!of.count(wide)) {
          const double s = together(file, wide);
          if (s < 0) {
            state.SkipWithError("a run failed");
            return;
          }
          of[wide] = wide * round[0] / s;
        }
        ceil[c].push_back(of[wide]);
      }
    }
    state.SetIterationTime(median(times[0]));
  }
  const double one = median(times[0]);
  state.counters["ms_1"] = one * 1e3;
  for (size_t c = 1; c < counts.size(); ++c) {
    const std::string name =
        (counts[c].before ? "before_" : "") +
        (counts[c].threads == 0 ? std::string("default") : std::to_string(counts[c].threads));
    const double x = one / median(times[c]);
    state.counters["x_" + name] = x;
    if (ceil[c].empty()) continue;
    state.counters["c_" + name] = median(ceil[c]);
    state.counters["of_c_" + name] = x / median(ceil[c]);
  }
}

// The lattice of n bodies on 1, 2, 4, 8, 12 threads, every core and the default, each beside
// the ceiling of its number of threads.
void BM_run(benchmark::State& state) {
  const int n = (int)state.range(0), passes = (int)state.range(1);
  std::vector<runkind> counts{{1}};
  for (int k : {2, 4, 8, 12})
    if (k < cores()) counts.push_back({k});
  counts.push_back({cores()});
  counts.push_back({0});
  interleaved(state, latticefile(n, passes), counts, passes > 500 ? 5 : 11, true);
}

BENCHMARK(BM_run)
    ->Name("run")
    ->Args({200, 1001})
    ->Args({320, 1001})
    ->Args({640, 101})
    ->Args({640, 1001})
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();

// Older code against this, interleaved (with BENCH_BEFORE set): the lattice of n bodies
// on 1, 2, 4, 8, 12 threads, every core and by default, by each program.
void BM_before(benchmark::State& state) {
  if (program(true) == ORVANT_BIN) {
    state.SkipWithError("BENCH_BEFORE is not set");
    return;
  }
  const int n = (int)state.range(0), passes = (int)state.range(1);
  std::vector<runkind> counts{{1}, {1, true}};
  for (int k : {2, 4, 8, 12, cores(), 0})
    if (k <= cores()) counts.push_back({k}), counts.push_back({k, true});
  interleaved(state, latticefile(n, passes), counts, 5);
}

BENCHMARK(BM_before)
    ->Name("before")
    ->Args({200, 1001})
    ->Args({320, 1001})
    ->Args({640, 101})
    ->Args({640, 1001})
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();

// The merge-heavy runs: the disk of 200 planetesimals (200 become 144) and the demo cluster
// (a few hundred bodies collapsing into a few), on one thread, every core and the default.
void BM_mergingrun(benchmark::State& state, const fs::path& (*file)()) {
  std::vector<runkind> counts{{1}};
  if (cores() > 1) counts.push_back({cores()});
  counts.push_back({0});
  interleaved(state, file(), counts, 5);
}

const fs::path& cluster() {
  static const fs::path p = fs::path(ORVANT_EXAMPLES) / "cluster.dat";
  return p;
}

BENCHMARK_CAPTURE(BM_mergingrun, disk200, disk200)
    ->Name("run/disk200")
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_mergingrun, cluster, cluster)
    ->Name("run/cluster")
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();

// What the log, the track and the movie cost at their default spacing: runs without them and
// with one of them take turns, 11 rounds of each, on the default threads (argument 0), on one,
// or on every core (-1). Counters: ms, the median run without; x_log, x_track and x_movie, the
// median with over the median without.
void BM_study(benchmark::State& state, const fs::path& (*file)()) {
  const int threads = state.range(0) < 0 ? cores() : (int)state.range(0);
  static scratchfile log("study.csv"), track("track.csv"), gif("study.gif");
  const std::vector<std::vector<std::string>> settings = {{},
                                                          {"ORVANT_LOG=" + log.p.string()},
                                                          {"ORVANT_TRACK=" + track.p.string()},
                                                          {"ORVANT_MOVIE=" + gif.p.string()}};
  std::vector<std::vector<double>> times(settings.size());
  for (auto _ : state) {
    for (int k = 0; k < 11; ++k) {
      for (size_t j = 0; j < settings.size(); ++j) {
        const size_t c = (j + k) % settings.size();
        const double s = onerun(file(), threads, false, settings[c]);
        if (s < 0) {
          state.SkipWithError("a run failed");
          return;
        }
        times[c].push_back(s);
      }
    }
    state.SetIterationTime(median(times[0]));
  }
  const double plain = median(times[0]);
  state.counters["ms"] = plain * 1e3;
  state.counters["x_log"] = median(times[1]) / plain;
  state.counters["x_track"] = median(times[2]) / plain;
  state.counters["x_movie"] = median(times[3]) / plain;
}

const fs::path& lattice1001() { return latticefile(640, 1001); }

BENCHMARK_CAPTURE(BM_study, lattice640, lattice1001)
    ->Name("study/640")
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_study, cluster, cluster)
    ->Name("study/cluster")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();

}  // namespace
