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
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/lattice.h"
#include "bodies/statefile.h"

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

// 640 bodies of the benchmarks' lattice (no two ever merge) for `passes` passes of 864 s.
const fs::path& lattice640(int passes) {
  static scratchfile f101("lattice-101.dat"), f1001("lattice-1001.dat");
  scratchfile& f = passes == 101 ? f101 : f1001;
  if (!fs::exists(f.p)) {
    static ::state t;
    lattice(t, 640);
    // 100 steps of 864 s make one day: the run makes 101 passes.
    const float days = (float)(passes - 1) / 100;
    const std::string why = savestate(f.p.c_str(), t.zo, days, 0, 864, t.r, t.x, t.y, t.z, t.m,
                                      t.ro, t.vx, t.vy, t.vz);
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
  }
  return f.p;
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

// Seconds of one run of the program on `state` with ORVANT_THREADS=threads (0: unset) and the
// settings `extra`; a negative value when it could not run or ended with a status other than 0.
double onerun(const fs::path& state, int threads, const std::vector<std::string>& extra = {}) {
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
  std::string bin = ORVANT_BIN, st = state.string(), proj = "xy";
  char* argv[] = {bin.data(), st.data(), proj.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  const int err = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// `rounds` rounds of runs on each thread count in turn; 0 stands for the default (ORVANT_THREADS
// unset). Counters: ms_1, the median run on one thread in milliseconds, and for each other
// count T, x_T (x_default for the default), the median on one thread over the median on T.
void interleaved(benchmark::State& state, const fs::path& file, std::vector<int> counts,
                 int rounds) {
  std::vector<std::vector<double>> times(counts.size());
  for (auto _ : state) {
    for (int k = 0; k < rounds; ++k) {
      for (size_t j = 0; j < counts.size(); ++j) {
        const size_t c = (j + k) % counts.size();
        const double s = onerun(file, counts[c]);
        if (s < 0) {
          state.SkipWithError("a run failed");
          return;
        }
        times[c].push_back(s);
      }
    }
    state.SetIterationTime(median(times[0]));
  }
  const double one = median(times[0]);
  state.counters["ms_1"] = one * 1e3;
  for (size_t c = 1; c < counts.size(); ++c) {
    const std::string name = counts[c] == 0 ? "default" : std::to_string(counts[c]);
    state.counters["x_" + name] = one / median(times[c]);
  }
}

int cores() { return (int)std::thread::hardware_concurrency(); }

// The lattice of 640 bodies on 1, 2, 4, 8 threads, every core and the default.
void BM_run(benchmark::State& state) {
  const int passes = (int)state.range(0);
  std::vector<int> counts{1, 2, 4, 8};
  if (cores() > 8) counts.push_back(cores());
  counts.push_back(0);
  interleaved(state, lattice640(passes), counts, passes > 500 ? 5 : 11);
}

BENCHMARK(BM_run)
    ->Name("run/640")
    ->Arg(101)
    ->Arg(1001)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime();

// The merge-heavy runs: the disk of 200 planetesimals (200 become 144) and the demo cluster
// (a few hundred bodies collapsing into a few), on one thread, every core and the default.
void BM_mergingrun(benchmark::State& state, const fs::path& (*file)()) {
  std::vector<int> counts{1};
  if (cores() > 1) counts.push_back(cores());
  counts.push_back(0);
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

// What the log and the movie cost at their default spacing: runs without them and with one of
// them take turns, 11 rounds of each, on the default threads (argument 0) or on one. Counters:
// ms, the median run without; x_log and x_movie, the median with over the median without.
void BM_study(benchmark::State& state, const fs::path& (*file)()) {
  const int threads = (int)state.range(0);
  static scratchfile log("study.csv"), gif("study.gif");
  const std::vector<std::vector<std::string>> settings = {
      {}, {"ORVANT_LOG=" + log.p.string()}, {"ORVANT_MOVIE=" + gif.p.string()}};
  std::vector<std::vector<double>> times(settings.size());
  for (auto _ : state) {
    for (int k = 0; k < 11; ++k) {
      for (size_t j = 0; j < settings.size(); ++j) {
        const size_t c = (j + k) % settings.size();
        const double s = onerun(file(), threads, settings[c]);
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
  state.counters["x_movie"] = median(times[2]) / plain;
}

const fs::path& lattice1001() { return lattice640(1001); }

BENCHMARK_CAPTURE(BM_study, lattice640, lattice1001)
    ->Name("study/640")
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
