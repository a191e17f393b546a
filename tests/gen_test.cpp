// orvant-gen: each scenario's state as the simulator's reader loads it (its invariants, its
// fit on the screen), orbits run through orvant-c, determinism by seed, the refusals, -o, and
// info on a known file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "bodies/read.h"
#include "bodies/state.h"
#include "bodies/table.h"
#include "bodies/write.h"
#include "gen/scenario.h"
#include "tests/files.h"
#include "tests/run.h"

using namespace bodies;
using namespace io;

namespace {

namespace fs = std::filesystem;

using gen::au;
using gen::msun;
using gen::pi;

// Runs `bin` with `args` in `dir`; standard output goes to `outfile` when one is named.
outcome run(const char* bin, const strings& args, const fs::path& dir,
            const char* outfile = nullptr) {
  launch l(args, dir);
  l.bin = bin;
  if (outfile) l.outfile = outfile;
  return ::run(l);
}

// The bytes the writer makes of the loaded values.
std::string written(const state& st) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write_state(f, st);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// The state as the simulator's reader loads it; one refused has r = -2, which no count of
// bodies matches.
std::unique_ptr<state> load(const std::string& text) {
  auto s = std::make_unique<state>();
  s->r = -2;
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (f == nullptr) return s;
  if (load_state(f, "generated", *s)) s->r = -2;
  std::fclose(f);
  return s;
}

// A value of the simulator's end report: "x[3]=..." and the like; `lead` is the character
// before the name, which tells x from vx.
double reported(const std::string& out, const std::string& name, int slot, char lead) {
  std::string key = lead + name + "[" + std::to_string(slot) + "]=";
  size_t at = out.find(key);
  EXPECT_NE(at, std::string::npos) << key << " not in the report";
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + key.size(), nullptr);
}

int reportedr(const std::string& out) {
  size_t at = out.find("\nr=");
  EXPECT_NE(at, std::string::npos) << out;
  return at == std::string::npos ? -9 : std::atoi(out.c_str() + at + 3);
}

class Gen : public scratch {
 protected:
  Gen() : scratch("gen") {}
  outcome gen(const strings& args, const char* outfile = nullptr) {
    return run(ORVANT_GEN, args, dir, outfile);
  }
  // The generated state, which must come with nothing on standard error.
  std::string made(const strings& args) {
    outcome o = gen(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    return o.out;
  }
  // orvant-c on `text`, exit status 0 and its report.
  std::string simulate(const std::string& text) {
    std::ofstream(dir / "in.dat", std::ios::binary) << text;
    outcome o = run(ORVANT_BIN, {"in.dat", "xy"}, dir);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.err, "");
    return o.out;
  }
};

// ---- the states as made --------------------------------------------------------------------

// Every scenario's state loads through the simulator's reader and is written back to the
// same bytes; the centre of mass sits at the origin at rest; no two bodies touch; every body
// is on the screen at the zoom chosen in any projection, with a margin; the step and the run
// length are positive and the run is not endless.
TEST_F(Gen, EveryStateLoadsCentredOnScreenAndApart) {
  struct scase {
    strings args;
    int bodies;
  };
  const scase cases[] = {
      {{"solar"}, 9},
      {{"solar", "--inner"}, 5},
      {{"solar", "--circular"}, 9},
      {{"binary"}, 2},
      {{"binary", "--planets", "3", "--e", "0.3", "--m2", "2"}, 5},
      {{"cluster", "200"}, 200},
      {{"cluster", "640", "--seed", "7"}, 640},
      {{"disk", "150"}, 151},
      {{"disk", "639", "--seed", "3"}, 640},
      {{"eight"}, 3},
      {{"eight", "--mass", "0.5", "--a", "0.1"}, 3},
  };
  for (const scase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string text = made(c.args);
    auto s = load(text);
    ASSERT_EQ(s->n(), c.bodies);
    EXPECT_EQ(written(*s), text);
    EXPECT_GT(s->h, 0);
    EXPECT_GT(s->t, 0);
    EXPECT_LT(s->t * 86400.0 / s->h, 2e6) << "passes";

    long double mt = 0, c3[3] = {0, 0, 0}, p3[3] = {0, 0, 0}, pabs = 0;
    double reach = 0;
    for (int a = 0; a < s->n(); ++a) {
      mt += s->m[a];
      const double pos[3] = {s->x[a], s->y[a], s->z[a]}, vel[3] = {s->vx[a], s->vy[a], s->vz[a]};
      for (int k = 0; k < 3; ++k) {
        c3[k] += (long double)s->m[a] * pos[k];
        p3[k] += (long double)s->m[a] * vel[k];
        reach = std::max(reach, std::fabs(pos[k]));
      }
      pabs += s->m[a] * std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
      for (int b = a + 1; b < s->n(); ++b) {
        double d = std::hypot(s->x[b] - s->x[a], s->y[b] - s->y[a], s->z[b] - s->z[a]);
        ASSERT_GT(d, s->ra[a] + s->ra[b]) << "slots " << a << " and " << b << " overlap";
      }
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_LT(std::fabs((double)(c3[k] / mt)), 1e-6 * reach) << "centre of mass, axis " << k;
      EXPECT_LT(std::fabs((double)p3[k]), 1e-6 * (double)pabs) << "momentum, axis " << k;
    }
    // The farthest body at the start lies within 216 of the 240 pixels to the screen's edge.
    EXPECT_LE(reach / s->zo, 216.0);
    EXPECT_GT(reach / s->zo, 150.0) << "the zoom wastes the screen";
  }
}

// The disk's zoom fits the farthest point of the orbits of the planetesimals there are, not of
// draws that were refused for an overlap: with bodies this large many draws are refused. The
// zoom is the two-digit round-up of the farthest point over 216 pixels, or a tenth more at
// most (a value a float holds exactly).
TEST_F(Gen, DiskZoomFitsTheOrbitsKept) {
  struct dcase {
    const char *n, *density, *seed;
  };
  for (const dcase& c : {dcase{"6", "1e-5", "4"}, dcase{"40", "3e-6", "4"}}) {
    SCOPED_TRACE(std::string(c.n) + " bodies at " + c.density + ", seed " + c.seed);
    auto s = load(made({"disk", c.n, "--density", c.density, "--e", "0.5", "--mass", "3000",
                        "--seed", c.seed}));
    ASSERT_EQ(s->n(), std::atoi(c.n) + 1);
    double apo = 0;
    for (int a = 1; a < s->n(); ++a) {
      const double mu = gconstant * (s->m[0] + s->m[a]);
      const double p[3] = {s->x[a] - s->x[0], s->y[a] - s->y[0], s->z[a] - s->z[0]};
      const double v[3] = {s->vx[a] - s->vx[0], s->vy[a] - s->vy[0], s->vz[a] - s->vz[0]};
      const double r = std::hypot(p[0], p[1], p[2]), vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      const double rv = p[0] * v[0] + p[1] * v[1] + p[2] * v[2];
      double e[3];
      for (int k = 0; k < 3; ++k) e[k] = ((vv - mu / r) * p[k] - rv * v[k]) / mu;
      const double sma = -mu / (vv - 2 * mu / r);
      ASSERT_GT(sma, 0) << "slot " << a << " is not bound";
      apo = std::max(apo, sma * (1 + std::hypot(e[0], e[1], e[2])));
    }
    const double least = apo / 216, unit = std::pow(10.0, std::floor(std::log10(least)) - 1);
    EXPECT_GE(s->zo, least * (1 - 1e-9));
    EXPECT_LE(s->zo, 1.1 * std::ceil(least / unit) * unit * (1 + 1e-9)) << "the farthest point "
                                                                          << apo << " m";
  }
}

// The Plummer sphere: exact virial equilibrium of the bodies as drawn, equal masses at the
// density asked for, the Plummer radius as scale (half the bodies within 1.24 of it, the
// model's median inside the cut at 5), and bodies deeper in the sphere moving faster.
TEST_F(Gen, ClusterIsAPlummerSphereInVirialEquilibrium) {
  for (const char* n : {"200", "640"}) {
    for (const char* seed : {"1", "2"}) {
      SCOPED_TRACE(std::string(n) + " bodies, seed " + seed);
      auto s = load(made(
          {"cluster", n, "--seed", seed, "--mass", "3e21", "--radius", "1e7", "--density", "2.5"}));
      ASSERT_EQ(s->n(), std::atoi(n));
      long double k = 0, w = 0, mt = 0;
      std::vector<std::pair<double, double>> byradius;  // distance, speed squared
      for (int a = 0; a < s->n(); ++a) {
        EXPECT_DOUBLE_EQ(s->m[a], 3e21 / s->n());
        EXPECT_EQ(s->ro[a], 2.5);
        mt += s->m[a];
        double v2 = s->vx[a] * s->vx[a] + s->vy[a] * s->vy[a] + s->vz[a] * s->vz[a];
        k += 0.5L * s->m[a] * v2;
        byradius.push_back({std::hypot(s->x[a], s->y[a], s->z[a]), v2});
        for (int b = a + 1; b < s->n(); ++b)
          w -= gconstant * s->m[a] * s->m[b] /
               std::hypot(s->x[b] - s->x[a], s->y[b] - s->y[a], s->z[b] - s->z[a]);
      }
      EXPECT_NEAR((double)mt, 3e21, 3e21 * 1e-9);
      EXPECT_NEAR((double)(2 * k / -w), 1.0, 1e-4);
      std::sort(byradius.begin(), byradius.end());
      const size_t half = byradius.size() / 2;
      EXPECT_NEAR(byradius[half].first / 1e7, 1.24, 0.15);
      double inner = 0, outer = 0;
      for (size_t i = 0; i < byradius.size(); ++i) (i < half ? inner : outer) += byradius[i].second;
      EXPECT_GT(inner / outer, 1.3) << "mean squared speed, inner half over outer half";
      EXPECT_LE(byradius.back().first, 5e7 * 1.05) << "a body beyond the cut";
    }
  }
}

// ---- orbits through the simulator ----------------------------------------------------------

// The angle body `slot` has turned about body `about` between the generated state and the end
// of the run, in turns, from 0 up to 1; and its distance at the end over that at the start.
struct swept {
  double turns, stretch;
};

swept sweep(const state& s, const std::string& report, int slot, int about) {
  double x0 = s.x[slot] - s.x[about], y0 = s.y[slot] - s.y[about];
  double x1 = reported(report, "x", slot, '\n') - reported(report, "x", about, '\n');
  double y1 = reported(report, "y", slot, ' ') - reported(report, "y", about, ' ');
  double turn = (std::atan2(y1, x1) - std::atan2(y0, x0)) / (2 * pi);
  turn -= std::floor(turn);
  return {turn, std::hypot(x1, y1) / std::hypot(x0, y0)};
}

// Each planet (and the binary's second star) run by orvant-c for its period comes back to
// where it started, to within a fiftieth of a turn, and for half its period lies across from
// it: the periods are right and the bodies move.
TEST_F(Gen, OrbitsCloseAfterOnePeriodInTheSimulator) {
  const double binaryperiod =
      2 * pi * std::sqrt(std::pow(0.5 * au, 3) / (gconstant * 1.6 * msun)) / 86400;
  struct ocase {
    strings args;
    const char* name;
    int slot, about;
    double period;  // days
  };
  const ocase cases[] = {
      {{"solar", "--inner"}, "Mercury", 1, 0, 87.9691},
      {{"solar", "--inner"}, "Earth", 3, 0, 365.256363},
      {{"solar", "--inner", "--circular"}, "Venus", 2, 0, 224.701},
      {{"binary", "--m1", "1", "--m2", "0.6", "--a", "0.5", "--e", "0.5"},
       "star",
       1,
       0,
       binaryperiod},
  };
  for (const ocase& c : cases) {
    for (double part : {1.0, 0.5}) {
      SCOPED_TRACE(std::string(c.name) + ", part of the period " + std::to_string(part));
      strings args = c.args;
      args.insert(args.end(), {"--days", std::to_string(part * c.period)});
      std::string text = made(args);
      auto s = load(text);
      std::string report = simulate(text);
      ASSERT_EQ(reportedr(report), s->r) << "a merge";
      swept got = sweep(*s, report, c.slot, c.about);
      if (part == 1.0) {
        EXPECT_LT(std::min(got.turns, 1 - got.turns), 0.02);
        EXPECT_NEAR(got.stretch, 1, 0.02);
      } else {
        EXPECT_NEAR(got.turns, 0.5, 0.05);
      }
    }
  }
}

// Every scenario runs through orvant-c to its end; the disk's planetesimals merge.
TEST_F(Gen, EveryScenarioRunsInTheSimulator) {
  struct rcase {
    strings args;
    bool merges;
  };
  const rcase cases[] = {
      {{"solar", "--days", "400"}, false},
      {{"binary", "--planets", "2", "--days", "100"}, false},
      {{"cluster", "200", "--days", "2"}, false},
      {{"disk", "300", "--days", "5"}, true},
      {{"eight"}, false},
  };
  for (const rcase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string text = made(c.args);
    auto s = load(text);
    std::string report = simulate(text);
    int r = reportedr(report);
    EXPECT_LE(r, s->r);
    EXPECT_GE(r, 0);
    if (c.merges) {
      EXPECT_LT(r, s->r - 5) << "too few merges";
    }
  }
}

// ---- determinism ---------------------------------------------------------------------------

// The same seed and arguments give the same bytes; another seed other bytes; -o writes the
// same bytes as standard output, printing nothing. solar has no random part.
TEST_F(Gen, SameSeedSameBytes) {
  const strings cases[] = {
      {"binary", "--planets", "2"},
      {"cluster", "300"},
      {"disk", "200"},
      {"solar"},
  };
  for (const strings& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    auto with = [&](const char* seed) {
      strings args = c;
      args.insert(args.end(), {"--seed", seed});
      return args;
    };
    std::string first = made(with("42"));
    EXPECT_EQ(made(with("42")), first);
    if (c[0] == "solar")
      EXPECT_EQ(made(with("43")), first);
    else
      EXPECT_NE(made(with("43")), first);
    strings args = with("42");
    args.insert(args.end(), {"-o", "state.dat"});
    outcome o = gen(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(slurp(dir / "state.dat"), first);
  }
  // Without --seed the seed is 1.
  EXPECT_EQ(made({"cluster", "50"}), made({"cluster", "50", "--seed", "1"}));
}

// ORVANT_EXACT=1: the same state in the shortest digits of its values, in the same layout, so
// that six decimals of each exact number are the default's text; any other value than 0 or 1
// is refused before anything is made.
TEST_F(Gen, ExactDigitsWhenAsked) {
  const strings args = {"cluster", "50"};
  const std::string six = made(args);
  launch l(args, dir);
  l.bin = ORVANT_GEN;
  l.env = {"ORVANT_EXACT=1"};
  outcome exact = ::run(l);
  ASSERT_EQ(exact.status, 0) << exact.err;
  EXPECT_EQ(exact.err, "");
  EXPECT_NE(exact.out, six);
  std::istringstream a(exact.out), b(six);
  std::string x, y;
  int numbers = 0;
  while (a >> x && b >> y) {
    char fixed[400];
    std::snprintf(fixed, sizeof fixed, "%f", std::strtod(x.c_str(), nullptr));
    EXPECT_EQ(fixed, y) << "number " << numbers;
    ++numbers;
  }
  EXPECT_EQ(numbers, 3 + 50 * 8);
  EXPECT_EQ(std::count(exact.out.begin(), exact.out.end(), '\n'), 50);
  l.env = {"ORVANT_EXACT=on"};
  outcome refused = ::run(l);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "orvant-gen: ORVANT_EXACT must be 0 or 1, not \"on\"\n");
}

// orvant-gen takes one variable, ORVANT_EXACT: a name within two letters of it is warned of
// as its misspelling, and the state is made as without it; orvant-c's settings, and names
// far from ORVANT_EXACT, are left to orvant-c.
TEST_F(Gen, MisspeltExactIsWarnedOf) {
  const strings args = {"cluster", "5"};
  const std::string six = made(args);
  struct envcase {
    strings env;
    std::string err;
  };
  const envcase cases[] = {
      {{"ORVANT_EXAT=1"},
       "orvant-gen: ORVANT_EXAT is not a setting of orvant-gen; did you mean ORVANT_EXACT?\n"},
      {{"ORVANT_EXACTS=1", "ORVANT_XACT=1"},
       "orvant-gen: ORVANT_EXACTS is not a setting of orvant-gen; did you mean ORVANT_EXACT?\n"
       "orvant-gen: ORVANT_XACT is not a setting of orvant-gen; did you mean ORVANT_EXACT?\n"},
      {{"ORVANT_PACE=1", "ORVANT_LOGS=x.csv", "ORVANT_TRACK=t.csv", "ORVANT_THREADS=4"}, ""},
  };
  for (const envcase& c : cases) {
    SCOPED_TRACE(c.env[0]);
    launch l(args, dir);
    l.bin = ORVANT_GEN;
    l.env = c.env;
    outcome o = ::run(l);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, six);
  }
}

// The overrides land in the header as given.
TEST_F(Gen, ZoomRunLengthAndStepCanBeSet) {
  auto s = load(made({"disk", "20", "--zoom", "2.5e8", "--days=12.5", "--step", "90"}));
  EXPECT_EQ(s->zo, 2.5e8f);
  EXPECT_EQ(s->t, 12.5f);
  EXPECT_EQ(s->h, 90);
}

// ---- refusals ------------------------------------------------------------------------------

TEST_F(Gen, BadArgumentsAreRefusedWithStatus2) {
  struct bad {
    strings args;
    const char* says;  // a part of the message
  };
  const bad cases[] = {
      {{}, "name a scenario"},
      {{"galaxy"}, "unknown scenario \"galaxy\""},
      {{"cluster"}, "cluster: the number of bodies N is missing"},
      {{"cluster", "1"}, "N must be a whole number from 2 to 640, not \"1\""},
      {{"cluster", "641"}, "from 2 to 640"},
      {{"cluster", "12x"}, "not \"12x\""},
      {{"disk", "640"}, "N must be a whole number from 1 to 639"},
      {{"cluster", "10", "20"}, "unexpected argument \"20\""},
      {{"solar", "5"}, "unexpected argument \"5\""},
      {{"solar", "--planets", "2"}, "solar: unknown option --planets"},
      {{"solar", "--inner=yes"}, "--inner takes no value"},
      {{"solar", "--inner", "--inner"}, "--inner given twice"},
      {{"binary", "--e"}, "--e needs a value"},
      {{"binary", "--e", "1"}, "--e must be an eccentricity from 0 to 0.99, not \"1\""},
      {{"binary", "--m1", "-1"}, "--m1 must be a mass above 0"},
      {{"binary", "--a", "nan"}, "--a must be a separation"},
      {{"binary", "--planets", "7"}, "--planets must be a whole number from 0 to 6"},
      {{"binary", "--a", "0.01", "--e", "0.9"}, "the stars would touch at periastron"},
      {{"cluster", "640", "--density", "1e-6"}, "without overlaps"},
      {{"disk", "10", "--from", "0.2", "--to", "0.1"}, "must lie beyond --from"},
      {{"eight", "--a", "0.001"}, "would touch on the eight"},
      {{"disk", "10", "--from", "0.001"}, "lies within the star"},
      {{"disk", "10", "--e", "0.6"}, "--e must be an eccentricity from 0 to 0.5"},
      {{"solar", "--seed", "-1"}, "--seed must be a whole number from 0 to"},
      {{"solar", "--seed", "18446744073709551616"}, "not \"18446744073709551616\""},
      {{"solar", "--zoom", "0"}, "--zoom must be a zoom above 0"},
      {{"solar", "--zoom", "1e39"}, "--zoom must be"},
      {{"solar", "--days", "-1"}, "--days must be a run length from 0"},
      {{"solar", "--step", "0"}, "--step must be a time step above 0"},
      {{"solar", "-o"}, "-o needs a value"},
      {{"info"}, "info: name one state file"},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    outcome o = gen(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(o.err.rfind("orvant-gen: ", 0), 0u) << o.err;
  }
}

TEST_F(Gen, HelpListsScenariosAndUnits) {
  outcome o = gen({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  for (const char* word :
       {"solar",      "binary",          "cluster N", "disk N",   "info FILE",        "--inner",
        "J2000",      "--m1 MSUN",       "--a AU",    "--e E",    "--planets N",      "--mass KG",
        "--radius M", "--density G/CM3", "--seed N",  "--zoom M", "metres per pixel", "--days D",
        "--step S",   "-o FILE"})
    EXPECT_NE(o.out.find(word), std::string::npos) << word;
  EXPECT_EQ(gen({"cluster", "--help"}).out, o.out);
}

// A save that fails says why on standard error, with status 1; an earlier file survives it.
TEST_F(Gen, FailedWritesSayWhy) {
  outcome o = gen({"solar", "-o", "missing/state.dat"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "orvant-gen: unable to open file missing/state.dat: No such file or directory\n");

  o = gen({"solar"}, "/dev/full");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "orvant-gen: cannot write the state to standard output: No space left on device\n");
}

// A reader of standard output that goes away is a failed write, not a death by SIGPIPE:
// status 1 and the reason on standard error. Each output is larger than a pipe holds, so the
// program is still writing when `head` has gone.
TEST_F(Gen, LostReaderIsAFailedWrite) {
  spit(dir / "big.dat", made({"cluster", "640"}));
  ASSERT_GT(fs::file_size(dir / "big.dat"), 70000u);
  struct lost {
    strings args;
    const char* bytes;  // what head takes before it goes
    const char* says;
  };
  const lost cases[] = {
      {{"cluster", "640"}, "10",
       "orvant-gen: cannot write the state to standard output: Broken pipe\n"},
      // info prints as it goes: when the write that fails is not the last one, the error
      // is known only from the stream's error flag, and its reason is not said.
      {{"info", "big.dat"}, "10",
       "orvant-gen: some of standard output was lost(: Broken pipe)?\n"},
      {{"extend", "big.dat", "1"}, "1",
       "orvant-gen: cannot write the state to standard output: Broken pipe\n"},
  };
  for (const lost& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    strings args = {"-c", "\"$@\" | head -c $H >/dev/null; exit \"${PIPESTATUS[0]}\"", "bash",
                    ORVANT_GEN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    launch l(args, dir);
    l.bin = "/bin/bash";
    l.env = {std::string("H=") + c.bytes};
    outcome o = ::run(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(std::regex_match(o.err, std::regex(c.says))) << o.err;
  }
}

// The names and arguments orvant-gen shows, on standard output and in its refusals, have
// their control bytes escaped, so that a crafted name cannot drive the terminal.
TEST_F(Gen, NamesAndArgumentsAreShownEscaped) {
  const std::string name = "two\x1B[2J\x9B.dat";
  spit(dir / name, example("two.dat"));
  const std::string shown = "two\\x1B[2J\\x9B.dat";
  outcome o = gen({"info", name});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("state file " + shown + ": 2 bodies\n", 0), 0u) << o.out;
  o = gen({"compare", name, name});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("start  " + shown + ": 2 bodies, 2 days to go\nend    " + shown + ": ", 0),
            0u)
      << o.out;
  struct refused {
    strings args;
    const char* says;
  };
  const refused cases[] = {
      {{"cluster", "1\x1B[31m"}, "not \"1\\x1B[31m\"\n"},
      {{"solar", "--\x1B]0;t\x07"}, "unknown option --\\x1B]0;t\\x07\n"},
      {{"galaxy\x07"}, "unknown scenario \"galaxy\\x07\""},
      {{"info", "gone\x1B[2J"}, "gone\\x1B[2J: No such file or directory\n"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    o = gen(c.args);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    // The reader's own "gd=NULL" text keeps the name's bytes off a terminal, as in orvant-c.
    std::string own = o.err.substr(o.err.find("orvant-gen: "));
    EXPECT_EQ(own.find_first_of("\x1B\x07"), std::string::npos) << o.err;
  }
}

// -o - is standard output, not a file named "-".
TEST_F(Gen, DashIsStandardOutput) {
  const std::string plain = made({"binary", "--planets", "2"});
  EXPECT_EQ(made({"binary", "--planets", "2", "-o", "-"}), plain);
  EXPECT_FALSE(fs::exists(dir / "-"));
}

// ---- info ----------------------------------------------------------------------------------

// The value after `label` on its line of info's totals.
std::string total(const std::string& out, const std::string& label) {
  size_t at = out.find("\n" + label);
  if (at == std::string::npos) return "(no " + label + ")";
  at += label.size() + 1;
  at = out.find_first_not_of(' ', at);
  return out.substr(at, out.find('\n', at) - at);
}

TEST_F(Gen, InfoOnTheTwoBodyExample) {
  outcome o = gen({"info", std::string(ORVANT_EXAMPLES) + "/two.dat"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const std::pair<const char*, const char*> want[] = {
      {"bodies", "2"},
      {"total mass", "1.003e+15 kg"},
      {"centre of mass", "2991.027 0 0 m"},  // 3e18 / 1.003e15
      {"total momentum", "0 1.5e+12 0 kg m/s"},
      {"kinetic energy", "3.75e+11 J"},
      {"potential energy", "-2.001777e+11 J (G = 6.67259e-11, each pair once)"},
      {"closest pair", "slots 0 and 1, 1000000 m apart, radii 5705.318 m together"},
      {"overlaps", "none"},
  };
  for (auto [label, value] : want) EXPECT_EQ(total(o.out, label), value) << label;
  // 1e6 m across in 288 pixels: 3472 m/px, rounded up.
  EXPECT_EQ(total(o.out, "suggested zoom").substr(0, 10), "3500 m/px ");
  EXPECT_NE(o.out.find("xy projection"), std::string::npos);
  // Each body's line: slot, mass, density, radius, position, velocity, kinetic and potential
  // energy.
  EXPECT_NE(o.out.find("\n   1         3e+12        1.5       781.593         1e+06             0"
                       "             0            0          0.5            0      3.75e+11  "
                       "-2.00178e+11\n"),
            std::string::npos)
      << o.out;
}

// Overlapping bodies are named; a file the simulator refuses is refused with its message.
TEST_F(Gen, InfoTellsOverlapsAndRefusesAsTheSimulator) {
  std::ofstream(dir / "touch.dat") << "1 1 1\n0 0 0 1e15 2 0 0 0\n9000 0 0 1e15 2 0 0 0\n"
                                      "0 1e6 0 1 1 0 0 0";
  outcome o = gen({"info", "touch.dat"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(total(o.out, "overlaps"), "1 pair, which merge in the first step:");
  EXPECT_NE(o.out.find("\n                   slots 0 and 1, 9000 m apart, radii 9847.45 m "
                       "together\nsuggested zoom"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(total(o.out, "closest pair"), "slots 0 and 1, 9000 m apart, radii 9847.45 m together");

  std::ofstream(dir / "bad.dat") << "1000 1 60\n0 0 0 1e15 -2 0 0 0";
  for (const char* name : {"bad.dat", "missing.dat"}) {
    SCOPED_TRACE(name);
    outcome sim = run(ORVANT_BIN, {name, "xy"}, dir);
    for (const char* tool : {"info", "extend", "compare"}) {
      SCOPED_TRACE(tool);
      strings args = {tool, name};
      if (std::string(tool) == "extend") args.push_back("1");
      if (std::string(tool) == "compare") args.insert(args.begin() + 1, "ok.dat");
      spit(dir / "ok.dat", "1 1 1");
      o = gen(args);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      // The refusal as the simulator prints it, then the reason its terse text of a file that
      // cannot be opened leaves out.
      const std::string reason =
          std::string(name) == "missing.dat" ? "orvant-gen: missing.dat: No such file or directory\n"
                                             : "";
      ASSERT_GT(o.err.size(), 10u + reason.size());
      EXPECT_EQ(o.err.substr(o.err.size() - reason.size()), reason);
      const std::string said = o.err.substr(0, o.err.size() - reason.size());
      ASSERT_GE(sim.out.size(), said.size());
      EXPECT_EQ(sim.out.substr(sim.out.size() - said.size()), said) << "orvant-c said " << sim.out;
    }
  }
}

// ---- extend and compare ---------------------------------------------------------------------

// After a run that reached its end, or one with time left, extend gives it exactly the passes
// of the days added: the report's s is their time less one step. The run length left is read
// back from six decimals, which a plain sum would let add or drop a pass (1 day at one-hour
// steps leaves -0.041667, and 30 days more would make 719 passes, not 720).
TEST_F(Gen, ExtendGivesExactlyThePassesOfTheDaysAdded) {
  struct ecase {
    const char* header;  // of the state run first: zoom, run length, step
    strings more;        // extend's arguments after FILE; -o more.dat is added unless piped
    bool piped;          // the state comes on standard output
    double s;            // the continued run's report
    const char* zo;      // and its zoom
  };
  const ecase cases[] = {
      {"5000 2 60", {"30"}, false, 30 * 86400.0 - 60, "5000.000000"},
      {"1000 1 3600", {"30"}, true, 30 * 86400.0 - 3600, "1000.000000"},
      {"1000 1 3600", {"0.5"}, false, 12 * 3600.0 - 3600, "1000.000000"},
      {"1000 1 3600", {"0"}, false, -3600, "1000.000000"},
      {"1000 1.5 3600", {"1", "-o", "-"}, true, 24 * 3600.0 - 3600, "1000.000000"},
      // The first run went one step of 7200 s past its end: 2 days less that step are 276
      // steps of 600 s, and a pass is made at each of steps 0 to 276.
      {"1000 0.25 7200", {"2", "--step", "600", "--zoom", "250"}, false, 276 * 600.0,
       "250.000000"},
  };
  for (const ecase& c : cases) {
    SCOPED_TRACE(c.header + (" " + testing::PrintToString(c.more)));
    spit(dir / "start.dat",
         std::string(c.header) + "\n0 0 0 1e15 2 0 0 0\n1e6 0 0 3e12 1.5 0 0.5 0");
    ASSERT_EQ(run(ORVANT_BIN, {"start.dat", "xy", "end.dat"}, dir).status, 0);
    strings args = {"extend", "end.dat"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    if (!c.piped) args.insert(args.end(), {"-o", "more.dat"});
    outcome o = gen(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    if (c.piped)
      spit(dir / "more.dat", o.out);
    else
      EXPECT_EQ(o.out, "");
    outcome more = run(ORVANT_BIN, {"more.dat", "xy"}, dir);
    ASSERT_EQ(more.status, 0);
    EXPECT_EQ(reporteds(more.out), c.s);
    EXPECT_NE(more.out.find(" zo=" + std::string(c.zo) + " "), std::string::npos) << more.out;
    // The bodies as the first run left them.
    std::string end = slurp(dir / "end.dat"), again = slurp(dir / "more.dat");
    EXPECT_EQ(end.substr(end.find('\n')), again.substr(again.find('\n')));
  }
}

// Days that make millions of passes, added to a run used up (its one pass at t = 0 made): the
// state written makes every pass of the days added, counted pass by pass by the loop's own
// additions from 0 (a length within 0.05 s short of a pass keeping it), in six decimals and in
// exact digits.
TEST_F(Gen, ExtendKeepsEveryPassOfALongRun) {
  struct ecase {
    const char* days;
    const char* h;
  };
  const ecase cases[] = {
      {"30.83960723876953", "0.165248422"},
      {"6.885581970214844", "0.0410249836"},
      {"2956.638671875", "21.0589213"},
      {"0.1", "0.001"},  // 8,640,001 passes
  };
  for (const ecase& c : cases) {
    for (const char* exact : {"0", "1"}) {
      SCOPED_TRACE(std::string(c.days) + " days at " + c.h + " s, ORVANT_EXACT=" + exact);
      spit(dir / "used.dat", std::string("1000 0 ") + c.h + "\n0 0 0 1 1 0 0 0");
      launch l({"extend", "used.dat", c.days, "-o", "more.dat"}, dir);
      l.bin = ORVANT_GEN;
      l.env = {std::string("ORVANT_EXACT=") + exact};
      outcome o = ::run(l);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      const double h = std::strtod(c.h, nullptr);
      const ld span = std::strtold(c.days, nullptr) * 86400 + std::fmin(0.25L * h, 0.05L);
      long meant = 0;
      for (double t = 0; t <= span; t = (double)((ld)t + (ld)h)) ++meant;
      auto more = std::make_unique<state>();
      ASSERT_FALSE(getdat((dir / "more.dat").c_str(), *more));
      long made = 0;
      for (double t = 0; (double)more->t * 86400.0 >= t; t = (double)((ld)t + (ld)more->h))
        ++made;
      EXPECT_EQ(made, meant) << slurp(dir / "more.dat").substr(0, 40);
    }
  }
}

// A density that six decimals would make 0 is written so that it loads again, and the run
// length is still the one asked for.
TEST_F(Gen, ExtendWritesWhatLoads) {
  spit(dir / "thin.dat", "1000 1 60\n0 0 0 1 1e-7 0 0 0");
  outcome o = gen({"extend", "thin.dat", "1", "-o", "more.dat"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_NE(slurp(dir / "more.dat").find(" 1e-07 "), std::string::npos) << slurp(dir / "more.dat");
  EXPECT_EQ(gen({"info", "more.dat"}).status, 0);
  EXPECT_EQ(gen({"extend", "thin.dat", "x"}).status, 2);
  EXPECT_EQ(gen({"extend", "thin.dat", "1", "--days", "2"}).status, 2);
}

// A row of compare's table: its three columns after the label.
std::string compared(const std::string& out, const std::string& label) {
  size_t at = out.find("\n" + label + " ");
  if (at == std::string::npos) return "(no " + label + ")";
  at += label.size() + 1;
  std::istringstream row(out.substr(at, out.find('\n', at) - at));
  std::string a, b, c, all;
  row >> a >> b >> c;
  return a + " " + b + " " + c;
}

// compare: a state against itself changes nothing; the binary star with a planet, run to its
// end, changes its total energy by 5.1e-4; a merge is counted.
TEST_F(Gen, CompareShowsWhatTheRunKept) {
  const std::string two = std::string(ORVANT_EXAMPLES) + "/two.dat";
  outcome o = gen({"compare", two, two});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(compared(o.out, "bodies"), "2 2 0");
  EXPECT_EQ(compared(o.out, "total mass [kg]"), "1.003e+15 1.003e+15 +0.00e+00");
  EXPECT_EQ(compared(o.out, "kinetic energy [J]"), "3.75e+11 3.75e+11 +0.00e+00");
  EXPECT_EQ(compared(o.out, "potential energy [J]"), "-2.001777e+11 -2.001777e+11 +0.00e+00");
  EXPECT_EQ(compared(o.out, "momentum x [kg m/s]"), "0 0 +0.00e+00");
  EXPECT_EQ(compared(o.out, "angular momentum z [kg m2/s]"), "1.5e+18 1.5e+18 +0.00e+00");

  spit(dir / "b.dat", made({"binary", "--planets", "1"}));
  ASSERT_EQ(run(ORVANT_BIN, {"b.dat", "xy", "b-end.dat"}, dir).status, 0);
  o = gen({"compare", "b.dat", "b-end.dat"});
  EXPECT_EQ(compared(o.out, "bodies"), "3 3 0");
  EXPECT_EQ(compared(o.out, "total energy [J]"), "-1.058744e+39 -1.058206e+39 +5.08e-04");
  EXPECT_EQ(o.out.rfind("start  b.dat: 3 bodies, 1108.872 days to go\nend    b-end.dat: 3 bodies, ",
                        0),
            0u)
      << o.out;

  // Two bodies that touch merge in the first step.
  spit(dir / "touch.dat", "1 1 1\n0 0 0 1e15 2 0 0 0\n9000 0 0 1e15 2 0 0 0\n0 1e6 0 1 1 0 0 0");
  ASSERT_EQ(run(ORVANT_BIN, {"touch.dat", "xy", "t-end.dat"}, dir).status, 0);
  o = gen({"compare", "touch.dat", "t-end.dat"});
  EXPECT_EQ(compared(o.out, "bodies"), "3 2 1");
  EXPECT_NE(o.out.find("\nbodies                                      3               2   "
                       "1 merge\n"),
            std::string::npos)
      << o.out;
  // The merge keeps the mass, to the six decimals of the file.
  std::istringstream mass(compared(o.out, "total mass [kg]"));
  double before, after, change;
  mass >> before >> after >> change;
  EXPECT_LT(std::fabs(change), 1e-12) << o.out;
}

// --softening M: info and compare take the softened potential -G ma mb / sqrt(d^2 + M^2), a
// pair at one point counting; a run softened, merging off, keeps that energy as its scheme
// does, which the plain potential does not show.
TEST_F(Gen, SofteningGivesTheSoftenedPotential) {
  const std::string two = std::string(ORVANT_EXAMPLES) + "/two.dat";
  outcome o = gen({"info", two, "--softening", "1e6"});
  ASSERT_EQ(o.status, 0) << o.err;
  // 1e6 m apart, softened by 1e6: the plain energy over the root of 2.
  EXPECT_EQ(total(o.out, "potential energy"), "-1.41547e+11 J (G = 6.67259e-11, each pair once)");
  EXPECT_EQ(total(o.out, "closest pair"), "slots 0 and 1, 1000000 m apart, radii 5705.318 m together");
  spit(dir / "same.dat", "1 1 1\n0 0 0 1e15 2 0 0 0\n0 0 0 1e15 2 0 0 0\n");
  o = gen({"info", "same.dat", "--softening=1000"});
  EXPECT_EQ(total(o.out, "potential energy"), "-6.67259e+16 J (G = 6.67259e-11, each pair once)");
  o = gen({"info", "same.dat"});
  EXPECT_EQ(total(o.out, "potential energy"), "0 J (G = 6.67259e-11, each pair once)");

  spit(dir / "touch.dat", "1 0.2 1\n0 0 0 1e15 2 0 0 0\n9000 0 0 1e15 2 0 0.3 0\n0 1e6 0 1 1 0 0 0");
  launch l({"touch.dat", "xy", "end.dat"}, dir);
  l.env = {"ORVANT_SCHEME=leapfrog", "ORVANT_SOFTENING=5000", "ORVANT_MERGE=0"};
  ASSERT_EQ(::run(l).status, 0);
  o = gen({"compare", "touch.dat", "end.dat", "--softening", "5000"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(compared(o.out, "bodies"), "3 3 0");
  std::istringstream kept(compared(o.out, "total energy [J]"));
  double before, after, change;
  kept >> before >> after >> change;
  EXPECT_LT(std::fabs(change), 1e-6) << o.out;
  o = gen({"compare", "touch.dat", "end.dat"});
  std::istringstream plain(compared(o.out, "total energy [J]"));
  plain >> before >> after >> change;
  EXPECT_GT(std::fabs(change), 0.1) << o.out;
}

// A state that loads at the edge of the doubles (x = 1.7e308, vx = 1e308; two such bodies
// 3.4e308 m apart, moving apart): info and compare print every figure from its extended sum,
// never inf or nan, and a change whose start is 0 as such.
TEST_F(Gen, InfoAndCompareOfTheExtremeStateAreFinite) {
  spit(dir / "one.dat", "1 1 1\n1.7e308 0 0 1 1 1e308 0 0");
  spit(dir / "two.dat",
       "1 1 1\n1.7e308 0 0 1e30 1 1e308 0 0\n-1.7e308 0 0 1e30 1 -1e308 1e308 0");
  auto finite = [](const std::string& out) {
    for (const char* bad : {"inf", "nan", "INF", "NAN"})
      EXPECT_EQ(out.find(bad), std::string::npos) << bad << " in\n" << out;
  };
  outcome o = gen({"info", "one.dat"});
  ASSERT_EQ(o.status, 0) << o.err;
  finite(o.out);
  EXPECT_EQ(total(o.out, "kinetic energy"), "5e+615 J");
  EXPECT_EQ(total(o.out, "total momentum"), "1e+308 0 0 kg m/s");
  o = gen({"info", "two.dat"});
  ASSERT_EQ(o.status, 0) << o.err;
  finite(o.out);
  EXPECT_EQ(total(o.out, "kinetic energy"), "1.5e+646 J");
  EXPECT_EQ(total(o.out, "total momentum"), "0 1e+338 0 kg m/s");
  EXPECT_EQ(total(o.out, "potential energy"),
            "-1.962526e-259 J (G = 6.67259e-11, each pair once)");
  EXPECT_EQ(total(o.out, "closest pair"),
            "slots 0 and 1, 3.4e+308 m apart, radii 1.240701e+09 m together");
  for (const char* file : {"one.dat", "two.dat"}) {
    SCOPED_TRACE(file);
    o = gen({"compare", file, file, "--bodies"});
    ASSERT_EQ(o.status, 0) << o.err;
    finite(o.out);
  }
  o = gen({"compare", "one.dat", "one.dat"});
  EXPECT_EQ(compared(o.out, "kinetic energy [J]"), "5e+615 5e+615 +0.00e+00");
  EXPECT_EQ(compared(o.out, "total energy [J]"), "5e+615 5e+615 +0.00e+00");
  EXPECT_EQ(compared(o.out, "potential energy [J]"), "0 0 none");
  o = gen({"compare", "one.dat", "two.dat"});
  finite(o.out);
  EXPECT_EQ(compared(o.out, "kinetic energy [J]"), "5e+615 1.5e+646 +3.00e+30");
  EXPECT_NE(o.out.find("\npotential energy [J]                        0  -1.962526e-259   "
                       "(from zero)\n"),
            std::string::npos)
      << o.out;
}

// compare --bodies: the totals as without it, then slot for slot the largest and the rms
// distance of position and of velocity and the slot of the largest; "identical" for two runs
// of one start on different thread counts; tables of different counts refused, status 2.
TEST_F(Gen, CompareBodyByBody) {
  const std::string a = "1 1 1\n0 0 0 1e15 2 0 0 0\n1e6 0 0 1e12 2 0 5 0\n-1e6 0 0 1e12 2 0 -5 0";
  spit(dir / "a.dat", a);
  // Slot 1 moved by (3, 4, 0) m, slot 2's velocity changed by (0, 0, -2) m/s.
  spit(dir / "b.dat",
       "1 1 1\n0 0 0 1e15 2 0 0 0\n1000003 4 0 1e12 2 0 5 0\n-1e6 0 0 1e12 2 0 -5 -2");
  outcome plain = gen({"compare", "a.dat", "b.dat"});
  outcome o = gen({"compare", "a.dat", "b.dat", "--bodies"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(o.out.rfind(plain.out, 0), 0u) << o.out;
  EXPECT_EQ(o.out.substr(plain.out.size()),
            "\n"
            "body by body                          largest             rms   slot of the largest\n"
            "position difference [m]                     5        2.886751   1\n"
            "velocity difference [m/s]                   2        1.154701   2\n"
            "\n"
            "Differences are the distances |r_end - r_start| and |v_end - v_start| of each slot; "
            "rms\nis their root mean square over the slots.\n");
  // The option may come first; a slot whose mass differs is pointed out.
  spit(dir / "c.dat", replaced(a, "\n1e6 0 0 1e12", "\n1e6 0 0 2e12"));
  o = gen({"compare", "--bodies", "a.dat", "c.dat"});
  EXPECT_NE(o.out.find("\nposition difference [m]                     0               0   -\n"
                       "velocity difference [m/s]                   0               0   -\n"
                       "masses differ                 1 of 3 slots: they may not hold the same "
                       "bodies\n"),
            std::string::npos)
      << o.out;

  // Two runs of one start, on one thread and on four, are the same to the bit.
  spit(dir / "k.dat", made({"cluster", "160", "--days", "0.3"}));
  for (const char* threads : {"1", "4"}) {
    launch l({"k.dat", "xy", std::string("k") + threads + ".dat"}, dir);
    l.env = {std::string("ORVANT_THREADS=") + threads};
    ASSERT_EQ(::run(l).status, 0);
  }
  o = gen({"compare", "k1.dat", "k4.dat", "--bodies"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("\n\nbody by body                  identical in all 160 slots\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.substr(o.out.size() - 27), "identical in all 160 slots\n");
  o = gen({"compare", "k.dat", "k4.dat", "--bodies"});
  EXPECT_NE(o.out.find("\nposition difference [m]  "), std::string::npos) << o.out;

  spit(dir / "two.dat", example("two.dat"));
  o = gen({"compare", "a.dat", "two.dat", "--bodies"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "orvant-gen: compare --bodies: the tables do not match: a.dat has 3 bodies, two.dat 2; "
            "body by body needs the same bodies in the same slots\n");
  EXPECT_EQ(gen({"compare", "a.dat", "two.dat"}).status, 0);  // the totals alone compare them
  for (const strings& args : {strings{"compare", "a.dat", "--bodies"},
                              strings{"compare", "a.dat", "b.dat", "--bodies", "--bodies"},
                              strings{"compare", "a.dat", "b.dat", "--body"}}) {
    o = gen(args);
    EXPECT_EQ(o.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
