// End-to-end: the built orvant-c run on small state files in a fresh directory each time, its
// standard output, the file it writes and its exit status compared byte for byte with the
// goldens under fixtures/e2e (<case>.out for standard output, <case>.dat for the written file).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/files.h"
#include "tests/run.h"


namespace {

namespace fs = std::filesystem;

std::string golden(const std::string& name) {
  return slurp(fs::path(ORVANT_FIXTURES) / "e2e" / name);
}

// The two-body state of examples/two.dat, the plain form all the other layouts must read as.
const std::string twobody =
    "5000 2 60\n"
    "0 0 0 1e15 2 0 0 0\n"
    "1e6 0 0 3e12 1.5 0 0.5 0";

// One body of 1e15 kg at density 2, at the origin, moving at 1 m/s along x: after n passes at
// h = 3600 it stands at x = 3600 n, so its position counts the passes.
std::string onebody(const std::string& runlength) {
  return "1000 " + runlength + " 3600\n0 0 0 1e15 2 1 0 0";
}

// A state file of n records in the writer's own layout, so that a run of no pass writes it
// back byte for byte. Each record is long enough that 640 of them pass the reader's 64 KiB
// buffer.
std::string records(int n) {
  std::string s = "1000.000000 -1.000000 3600.000000";
  char line[256];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line,
                  "\n%d000000000.500000 -%d.250000 0.125000 1267650600228229401496703205376.000000"
                  " 5.500000 -0.000001 12345678.000000 -98765.432100",
                  i + 1, i);
    s += line;
  }
  return s;
}

const std::string previous = "previous end state\n";  // stands in for an earlier output file

// What standard error says of a state file whose run length is used up: no pass will run.
std::string usedup(const std::string& name) {
  return "orvant-c: " + name + " has no run length left: nothing is left to run (orvant-gen "
         "extend FILE DAYS gives it more)\n";
}

class E2e : public scratch {
 protected:
  E2e() : scratch("e2e") {}

  void put(const std::string& name, const std::string& bytes) { spit(dir / name, bytes); }
  std::string get(const std::string& name) { return slurp(dir / name); }

  // What standard error must hold after the next run: nothing, unless a test says otherwise
  // (a sanitizer's report would go there).
  std::string wanterr;

  // Runs orvant-c with `args` in the run directory, and the file size limit `fsize` when one
  // is given; standard error must then hold `wanterr`.
  outcome run(const strings& args, rlim_t fsize = RLIM_INFINITY) {
    launch l(args, dir);
    l.fsize = fsize;
    outcome o = ::run(l);
    EXPECT_EQ(o.err, wanterr);
    wanterr.clear();
    return o;
  }
};

// ---- command line --------------------------------------------------------------------------

// Refused before anything is opened: the input named does not exist, so a load would have
// printed gd=NULL, and the existing output file is neither touched nor joined by another.
TEST_F(E2e, CommandLineRefusalsOpenNoFile) {
  const std::string syntax =
      "\n wrong syntax"
      "\n Usage: ORVANT-C [filename] [xy/yx/xz/.../xyz/yzx/...] [outfile (opt.)]\n";
  const std::string deactivated = "\n BUG, sorry\n => 3d-function deactivated\n";
  // Standard output is a pipe here, standard error another file: the reason goes there too.
  const std::string syntaxerr =
      "orvant-c: wrong syntax; usage: orvant-c STATEFILE PROJ [OUTFILE [TEXT]]\n";
  const std::string deactivatederr =
      "orvant-c: the projection takes two letters (xy, yx, xz, ...): 3d-function deactivated\n";
  struct refusal {
    strings args;
    const std::string& message;
    const std::string& err;
  };
  const refusal cases[] = {
      {{}, syntax, syntaxerr},
      {{"missing.dat"}, syntax, syntaxerr},
      {{"missing.dat", "x"}, syntax, syntaxerr},
      {{"missing.dat", ""}, syntax, syntaxerr},
      {{"missing.dat", "x", "out.dat", "text"}, syntax, syntaxerr},
      {{"missing.dat", "xyz"}, deactivated, deactivatederr},
      {{"missing.dat", "yzx", "out.dat"}, deactivated, deactivatederr},
      {{"missing.dat", "xyzw", "out.dat", "text"}, deactivated, deactivatederr},
  };
  put("out.dat", previous);
  for (const refusal& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    wanterr = c.err;
    outcome o = run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, banner() + c.message);
    EXPECT_EQ(get("out.dat"), previous);
    EXPECT_EQ(listing(dir), strings{"out.dat"});
  }
}

// A setting from the environment that is not a value of its kind is refused after the banner,
// before the state file is even looked at, the same way for every variable: status 2, one line
// on standard error naming the variable, its value (escaped) and what it takes, and no file
// written (neither the end state nor the snapshot, the log or the movie asked for), whether the
// state file is missing, refused or good.
TEST_F(E2e, EnvironmentRefusalsOpenNoFile) {
  struct refusal {
    const char* setting;
    const char* reason;
    const char* also = nullptr;  // a variable that is no setting, set beside it
    const char* warned = "";     // what standard error says of it first
  };
  static const char kNoSoftening[] =
      "ORVANT_MERGE=0 needs a softening: set ORVANT_SOFTENING to a length above 0 (bodies "
      "passing through one point would pull without bound)";
  const refusal cases[] = {
      {"ORVANT_DISPLAY=bogus", "ORVANT_DISPLAY must be window, terminal or memory, not \"bogus\""},
      {"ORVANT_DISPLAY=Memory", "ORVANT_DISPLAY must be window, terminal or memory, not \"Memory\""},
      {"ORVANT_THREADS=abc", "ORVANT_THREADS must be a whole number of threads from 1 to 64, not \"abc\""},
      {"ORVANT_THREADS=-3", "ORVANT_THREADS must be a whole number of threads from 1 to 64, not \"-3\""},
      {"ORVANT_THREADS=0", "ORVANT_THREADS must be a whole number of threads from 1 to 64, not \"0\""},
      // A whole number is decimal digits only, up to its limit however many digits it has.
      {"ORVANT_THREADS=65", "ORVANT_THREADS must be a whole number of threads from 1 to 64, not \"65\""},
      {"ORVANT_THREADS=99999999999999999999999", "ORVANT_THREADS must be a whole number of threads from 1 to 64, not \"99999999999999999999999\""},
      {"ORVANT_THREADS=+4", "ORVANT_THREADS must be a whole number of threads from 1 to 64, not \"+4\""},
      {"ORVANT_THREADS= 4", "ORVANT_THREADS must be a whole number of threads from 1 to 64, not \" 4\""},
      {"ORVANT_THREADS=0x10", "ORVANT_THREADS must be a whole number of threads from 1 to 64, not \"0x10\""},
      {"ORVANT_LOG_EVERY=1000000001", "ORVANT_LOG_EVERY must be a whole number of passes from 1 to 1000000000, not \"1000000001\""},
      {"ORVANT_MOVIE_EVERY=1e3", "ORVANT_MOVIE_EVERY must be a whole number of passes from 1 to 1000000000, not \"1e3\""},
      {"ORVANT_HOLD=no", "ORVANT_HOLD must be 0 or 1, not \"no\""},
      {"ORVANT_PROGRESS=off", "ORVANT_PROGRESS must be 0 or 1, not \"off\""},
      {"ORVANT_PACE=abc", "ORVANT_PACE must be a number of passes per second above 0, not \"abc\""},
      {"ORVANT_PACE=0", "ORVANT_PACE must be a number of passes per second above 0, not \"0\""},
      // A real number is decimal digits with an optional fraction and exponent, no more.
      {"ORVANT_PACE= 1", "ORVANT_PACE must be a number of passes per second above 0, not \" 1\""},
      {"ORVANT_PACE=1 ", "ORVANT_PACE must be a number of passes per second above 0, not \"1 \""},
      {"ORVANT_PACE=+1", "ORVANT_PACE must be a number of passes per second above 0, not \"+1\""},
      {"ORVANT_PACE=-1", "ORVANT_PACE must be a number of passes per second above 0, not \"-1\""},
      {"ORVANT_PACE=0x10", "ORVANT_PACE must be a number of passes per second above 0, not \"0x10\""},
      {"ORVANT_PACE=inf", "ORVANT_PACE must be a number of passes per second above 0, not \"inf\""},
      {"ORVANT_PACE=nan", "ORVANT_PACE must be a number of passes per second above 0, not \"nan\""},
      {"ORVANT_PACE=1e999", "ORVANT_PACE must be a number of passes per second above 0, not \"1e999\""},
      {"ORVANT_PACE=1e-999", "ORVANT_PACE must be a number of passes per second above 0, not \"1e-999\""},
      {"ORVANT_PACE=1e", "ORVANT_PACE must be a number of passes per second above 0, not \"1e\""},
      {"ORVANT_PACE=.", "ORVANT_PACE must be a number of passes per second above 0, not \".\""},
      {"ORVANT_PACE=1,5", "ORVANT_PACE must be a number of passes per second above 0, not \"1,5\""},
      // A value is shown with its control bytes escaped.
      {"ORVANT_THREADS=\x1B[2J", "ORVANT_THREADS must be a whole number of threads from 1 to 64, not \"\\x1B[2J\""},
      {"ORVANT_PACE=1\x1B]0;x\x07", "ORVANT_PACE must be a number of passes per second above 0, not \"1\\x1B]0;x\\x07\""},
      {"ORVANT_LOG_EVERY=5\x1B[2J", "ORVANT_LOG_EVERY must be a whole number of passes from 1 to 1000000000, not \"5\\x1B[2J\""},
      {"ORVANT_EXACT=2", "ORVANT_EXACT must be 0 or 1, not \"2\""},
      {"ORVANT_EXACT=yes", "ORVANT_EXACT must be 0 or 1, not \"yes\""},
      {"ORVANT_LOG_EVERY=0", "ORVANT_LOG_EVERY must be a whole number of passes from 1 to 1000000000, not \"0\""},
      {"ORVANT_MOVIE_EVERY=2.5", "ORVANT_MOVIE_EVERY must be a whole number of passes from 1 to 1000000000, not \"2.5\""},
      // A scheme is named as the table names it.
      {"ORVANT_SCHEME=Leapfrog", "ORVANT_SCHEME must be the name of a scheme (kick-drift or leapfrog), not \"Leapfrog\""},
      {"ORVANT_SCHEME=Kick-Drift", "ORVANT_SCHEME must be the name of a scheme (kick-drift or leapfrog), not \"Kick-Drift\""},
      {"ORVANT_SCHEME=kdk", "ORVANT_SCHEME must be the name of a scheme (kick-drift or leapfrog), not \"kdk\""},
      // A softening is a finite decimal length of 0 or more.
      {"ORVANT_SOFTENING=-1", "ORVANT_SOFTENING must be a length in metres of 0 or more, not \"-1\""},
      {"ORVANT_SOFTENING=-0", "ORVANT_SOFTENING must be a length in metres of 0 or more, not \"-0\""},
      {"ORVANT_SOFTENING=inf", "ORVANT_SOFTENING must be a length in metres of 0 or more, not \"inf\""},
      {"ORVANT_SOFTENING=1e999", "ORVANT_SOFTENING must be a length in metres of 0 or more, not \"1e999\""},
      {"ORVANT_SOFTENING=nan", "ORVANT_SOFTENING must be a length in metres of 0 or more, not \"nan\""},
      {"ORVANT_SOFTENING=0x10", "ORVANT_SOFTENING must be a length in metres of 0 or more, not \"0x10\""},
      {"ORVANT_SOFTENING=1000m", "ORVANT_SOFTENING must be a length in metres of 0 or more, not \"1000m\""},
      {"ORVANT_SOFTENING= 5", "ORVANT_SOFTENING must be a length in metres of 0 or more, not \" 5\""},
      {"ORVANT_MERGE=2", "ORVANT_MERGE must be 0 or 1, not \"2\""},
      {"ORVANT_MERGE=off", "ORVANT_MERGE must be 0 or 1, not \"off\""},
      // Merging off without a softening, unset or 0.
      {"ORVANT_MERGE=0", kNoSoftening},
      {"ORVANT_MERGE=0", kNoSoftening, "ORVANT_SOFTENING=0"},
      {"ORVANT_MERGE=0", kNoSoftening, "ORVANT_SOFTENING=0.0e5"},
      // A misspelt name is warned of, the nearest setting named, before the refusal of a value.
      {"ORVANT_PACE=+1", "ORVANT_PACE must be a number of passes per second above 0, not \"+1\"", "ORVANT_LOGS=x.csv",
       "ORVANT_LOGS is not a setting of orvant-c; did you mean ORVANT_LOG?"},
      {"ORVANT_HOLD=2", "ORVANT_HOLD must be 0 or 1, not \"2\"", "ORVANT_THREAD=4",
       "ORVANT_THREAD is not a setting of orvant-c; did you mean ORVANT_THREADS?"},
      {"ORVANT_HOLD=2", "ORVANT_HOLD must be 0 or 1, not \"2\"", "ORVANT_PCAE=4",
       "ORVANT_PCAE is not a setting of orvant-c; did you mean ORVANT_PACE?"},
      {"ORVANT_HOLD=2", "ORVANT_HOLD must be 0 or 1, not \"2\"", "ORVANT_MOVIEEVERY=4",
       "ORVANT_MOVIEEVERY is not a setting of orvant-c; did you mean ORVANT_MOVIE_EVERY?"},
      {"ORVANT_HOLD=2", "ORVANT_HOLD must be 0 or 1, not \"2\"", "ORVANT_SNAPSHOT_\x1B[2J=a",
       "ORVANT_SNAPSHOT_\\x1B[2J is not a setting of orvant-c; did you mean ORVANT_SNAPSHOT?"},
  };
  put("two.dat", example("two.dat"));
  put("bad.dat", "x");
  for (const char* state : {"two.dat", "missing.dat", "bad.dat"}) {
    for (const refusal& c : cases) {
      SCOPED_TRACE(std::string(state) + " " + c.setting);
      launch l({state, "xy", "out.dat"}, dir);
      l.env = {c.setting, "ORVANT_SNAPSHOT=s.png", "ORVANT_LOG=log.csv", "ORVANT_MOVIE=m.gif"};
      if (c.also != nullptr) l.env.push_back(c.also);
      outcome o = ::run(l);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out, banner());
      const std::string warned = *c.warned ? "orvant-c: " + std::string(c.warned) + "\n" : "";
      EXPECT_EQ(o.err, warned + "orvant-c: " + std::string(c.reason) + "\n");
      EXPECT_EQ(listing(dir), (strings{"bad.dat", "two.dat"}));
    }
  }
}

// Every form of a real number that ORVANT_PACE takes runs (one pass at a thousand a second).
// A variable named ORVANT_ that is no setting, and a snapshot or movie whose name ends in
// another image's suffix, are warned of on standard error and the run goes on and saves: the
// misspelt log is not written, the snapshot is a PNG and the movie a GIF under their names.
TEST_F(E2e, WarnedSettingsRunOn) {
  struct runcase {
    strings env;
    std::string warned;
  };
  const runcase cases[] = {
      {{"ORVANT_PACE=1000"}, ""},
      {{"ORVANT_PACE=1e3"}, ""},
      {{"ORVANT_PACE=1E+3"}, ""},
      {{"ORVANT_PACE=2.5e2"}, ""},
      {{"ORVANT_PACE=1000."}, ""},
      {{"ORVANT_PACE=.5e4"}, ""},
      {{"ORVANT_PACE=0001000"}, ""},
      {{"ORVANT_THREADS=64"}, ""},
      {{"ORVANT_LOGS=x.csv"}, "ORVANT_LOGS is not a setting of orvant-c; did you mean ORVANT_LOG?"},
      {{"ORVANT_LOG_EVERYS=1", "ORVANT_EXACTLY=1"},
       "ORVANT_LOG_EVERYS is not a setting of orvant-c; did you mean ORVANT_LOG_EVERY?\n"
       "orvant-c: ORVANT_EXACTLY is not a setting of orvant-c; did you mean ORVANT_EXACT?"},
      {{"ORVANT_SNAPSHOT=snap.jpg"},
       "ORVANT_SNAPSHOT: snap.jpg is written as a PNG image whatever its name"},
      {{"ORVANT_SNAPSHOT=snap.GIF"},
       "ORVANT_SNAPSHOT: snap.GIF is written as a PNG image whatever its name"},
      {{"ORVANT_SNAPSHOT=snap.PNG"}, ""},
      {{"ORVANT_SNAPSHOT=snap"}, ""},
      {{"ORVANT_MOVIE=movie.mp4"},
       "ORVANT_MOVIE: movie.mp4 is written as a GIF animation whatever its name"},
      {{"ORVANT_MOVIE=movie"}, "ORVANT_MOVIE: movie is written as a GIF animation whatever its name"},
      {{"ORVANT_MOVIE=movie.Gif"}, ""},
      {{"ORVANT_MOVIE=/dev/null"}, ""},
  };
  for (const runcase& c : cases) {
    SCOPED_TRACE(c.env[0]);
    for (const std::string& f : listing(dir)) fs::remove(dir / f);
    put("in.dat", onebody("0"));
    launch l({"in.dat", "xy", "out.dat"}, dir);
    l.env = c.env;
    outcome o = ::run(l);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, c.warned.empty() ? "" : "orvant-c: " + c.warned + "\n");
    EXPECT_EQ(get("out.dat"), golden("count-zero.dat"));
    for (const std::string& e : c.env) {
      const std::string name = e.substr(0, e.find('=')), value = e.substr(e.find('=') + 1);
      if (name == "ORVANT_SNAPSHOT") {
        EXPECT_EQ(get(value).substr(0, 4), "\x89PNG");
      }
      if (name == "ORVANT_MOVIE" && value[0] != '/') {
        EXPECT_EQ(get(value).substr(0, 6), "GIF89a");
      }
    }
    EXPECT_FALSE(fs::exists(dir / "x.csv"));
  }
}

// Arguments beyond the second: the output file, the text repeated after the report, and
// the rest, which only the echo shows (an empty one as well, as an empty word and its space).
TEST_F(E2e, ArgumentCounts) {
  struct argcase {
    strings args;
    const char* golden;
  };
  const argcase cases[] = {
      {{"in.dat", "xy"}, "args2.out"},
      {{"in.dat", "xy", "out.dat"}, "count-zero.out"},
      {{"in.dat", "xy", "out.dat", "a b  c"}, "args4.out"},
      {{"in.dat", "xy", "out.dat", "a b  c", "fifth", ""}, "args5.out"},
  };
  for (const argcase& c : cases) {
    SCOPED_TRACE(c.golden);
    std::error_code ec;
    fs::remove(dir / "out.dat", ec);
    put("in.dat", onebody("0"));
    outcome o = run(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, golden(c.golden));
    if (c.args.size() > 2) {
      EXPECT_EQ(get("out.dat"), golden("count-zero.dat"));
      EXPECT_EQ(listing(dir), (strings{"in.dat", "out.dat"}));
    } else {
      EXPECT_EQ(listing(dir), strings{"in.dat"});
    }
  }
}

// Any two characters pick a projection pair and the run goes on as with xy; only the echo
// differs as long as nothing is drawn.
TEST_F(E2e, ProjectionLettersRun) {
  for (const char* letters : {"yx", "zq", "qz", "XY", "xx", "zz", "zy"}) {
    SCOPED_TRACE(letters);
    put("in.dat", onebody("0"));
    outcome o = run({"in.dat", letters, "out.dat"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, replaced(golden("count-zero.out"), "orvant-c in.dat xy out.dat \n",
                              "orvant-c in.dat " + std::string(letters) + " out.dat \n"));
    EXPECT_EQ(get("out.dat"), golden("count-zero.dat"));
  }
}

// ---- runs to their end ---------------------------------------------------------------------

// Whole runs: the report and the written file. The one body's x counts the passes; the run
// length written is t - s/86400 with s one step past the end.
TEST_F(E2e, RunsMatchTheirGoldens) {
  struct runcase {
    const char* name;  // the goldens <name>.out and <name>.dat
    std::string input;
    const char* written;  // the golden for the written file, when not <name>.dat
    bool none = false;    // no pass runs: standard error says so
  };
  const runcase cases[] = {
      // t < 0: no pass, the state as loaded, s=-3600.000000.
      {"count-neg", onebody("-1"), nullptr, true},
      {"count-empty-neg", "1000 -1 3600", nullptr, true},
      // t = 0: one pass.
      {"count-zero", onebody("0"), nullptr},
      // One day at one hour: 25 passes, s=86400.000000, -0.041667 to go.
      {"count-day", onebody("1"), nullptr},
      // A year at one hour: 8761 passes, written -0.041667; with no body the header alone.
      {"count-year", onebody("365"), nullptr},
      {"count-empty-year", "1000 365 3600", nullptr},
      // The year's written file loaded again: no pass, and it writes itself back.
      {"count-reload", golden("count-year.dat"), "count-year.dat", true},
      // The two-body example as loaded: its bodies written in the fixed layout.
      {"example-loaded", replaced(twobody, "5000 2 60", "5000 -1 60"), nullptr, true},
      // The two-body example for its two days: gravity at work.
      {"two", twobody, nullptr},
      // Values at the edge of what loads: a zoom that rounds to 0 in a float, a massless body
      // with the least positive density (written in exponent form: its six decimals, 0,
      // would not load), a negative zero, a quotient just inside the float
      // range, numbers spelt in every form, a number of 1024 characters.
      {"edges", golden("edges.in"), nullptr, true},
  };
  for (const runcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(dir / "out.dat", ec);
    put("in.dat", c.input);
    if (c.none) wanterr = usedup("in.dat");
    outcome o = run({"in.dat", "xy", "out.dat"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, golden(std::string(c.name) + ".out"));
    EXPECT_EQ(get("out.dat"), golden(c.written ? c.written : std::string(c.name) + ".dat"));
    EXPECT_EQ(listing(dir), (strings{"in.dat", "out.dat"}));
    // What was saved loads again; each run here reached its end, so none is left to run.
    wanterr = usedup("out.dat");
    EXPECT_EQ(run({"out.dat", "xy"}).status, 0);
  }
}

// A run that is not the default says what it is in one line on standard error at its start;
// merging off lets two overlapping bodies pass through each other, a softening keeping their
// pull finite. Settings that name the defaults say nothing.
TEST_F(E2e, RunKindIsSaidAndMergingOffPassesThrough) {
  put("in.dat", "1000 0.01 60\n0 0 0 1e12 1 0 0 0\n10 0 0 1e12 1 0 0 0");
  struct kindcase {
    strings env;
    const char* said;
    const char* last;  // the end report's last slot
  };
  const kindcase cases[] = {
      {{}, "", "\nr=0\n"},
      {{"ORVANT_SCHEME=kick-drift", "ORVANT_SOFTENING=0", "ORVANT_MERGE=1"}, "", "\nr=0\n"},
      {{"ORVANT_SCHEME=leapfrog"}, "orvant-c: leapfrog\n", "\nr=0\n"},
      {{"ORVANT_SOFTENING=1000"}, "orvant-c: softening 1000 m\n", "\nr=0\n"},
      {{"ORVANT_SOFTENING=2.5e3", "ORVANT_MERGE=0"}, "orvant-c: softening 2500 m, merging off\n",
       "\nr=1\n"},
      {{"ORVANT_SCHEME=leapfrog", "ORVANT_SOFTENING=1000", "ORVANT_MERGE=0"},
       "orvant-c: leapfrog, softening 1000 m, merging off\n", "\nr=1\n"},
  };
  for (const kindcase& c : cases) {
    SCOPED_TRACE(c.said);
    launch l({"in.dat", "xy", "out.dat"}, dir);
    l.env = c.env;
    outcome o = ::run(l);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, c.said);
    EXPECT_NE(o.out.find(c.last), std::string::npos) << o.out;
  }
}

// The layout of the numbers is free: lines, white space, line ends, a final Ctrl-Z and the
// spelling of each number change nothing.
TEST_F(E2e, TwoBodyExampleInAnyLayout) {
  std::string oneperline = twobody;
  std::replace(oneperline.begin(), oneperline.end(), ' ', '\n');
  std::string oneline = twobody;
  std::replace(oneline.begin(), oneline.end(), '\n', ' ');
  const std::string crlf =
      "5000 2 60\r\n0 0 0 1e15 2 0 0 0\r\n1e6 0 0 3e12 1.5 0 0.5 0\r\n";
  const std::string inputs[] = {
      example("two.dat"),
      oneline,
      oneperline,
      twobody + "\n",
      crlf,
      twobody + "\x1A",
      crlf + "\x1A",
      twobody + "\r\n\x1A\x1A \n",
      "\n\n  5000\t2\t60\n\n\t0 0 0 1e15 2 0 0 0 \f\v\n1e6 0 0 3e12 1.5 0 0.5 0\n\n\n",
      "5e3 2.0 60.\n0.0 +0 0e7 1E15 2 .0 0. -0e0\n1000000 00 0 3000000000000 1.50 0 5e-1 0",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(::testing::PrintToString(input));
    std::error_code ec;
    fs::remove(dir / "out.dat", ec);
    put("in.dat", input);
    outcome o = run({"in.dat", "xy", "out.dat"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, golden("two.out"));
    EXPECT_EQ(get("out.dat"), golden("two.dat"));
  }
}

// A full table of 640 bodies loads, and its file, already in the writer's layout, is
// written back as it was.
TEST_F(E2e, FullTableLoads) {
  const std::string input = records(640);
  put("in.dat", input);
  wanterr = usedup("in.dat");
  outcome o = run({"in.dat", "xy", "out.dat"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("\nr=639\n zo=1000.000000 t=-1.000000 h=3600.000000\nx[0]="),
            std::string::npos);
  EXPECT_NE(o.out.find("\n  vx[639]=-0.000001 vy[639]=12345678.000000 vz[639]=-98765.432100\n"
                       "s=-3600.000000\n"),
            std::string::npos);
  EXPECT_EQ(get("out.dat"), input);
}

// ---- saving and loading again ---------------------------------------------------------------

// Input and output the same file: it ends holding the end state, nothing is left beside it,
// and it keeps its permissions.
TEST_F(E2e, SameFileInAndOut) {
  put("in.dat", twobody);
  fs::permissions(dir / "in.dat", fs::perms(0640));
  outcome o = run({"in.dat", "xy", "in.dat"});
  EXPECT_EQ(o.status, 0);
  std::string want = replaced(golden("two.out"), " xy out.dat \n", " xy in.dat \n");
  EXPECT_EQ(o.out, replaced(want, "saved to file out.dat\n", "saved to file in.dat\n"));
  EXPECT_EQ(get("in.dat"), golden("two.dat"));
  EXPECT_EQ(listing(dir), strings{"in.dat"});
  EXPECT_EQ(fs::status(dir / "in.dat").permissions() & fs::perms::all, fs::perms(0640));
}

// An output named through a symbolic link replaces the file the link names, as safely as
// one named directly: a failed write leaves it whole; the link stays a link.
TEST_F(E2e, SaveThroughSymbolicLink) {
  put("in.dat", twobody);
  fs::create_directory(dir / "store");
  put("store/end.dat", previous);
  fs::create_symlink("store/end.dat", dir / "out.dat");

  wanterr = "orvant-c: unable to write file out.dat: File too large; nothing was saved\n"
            "orvant-c: the end state co";  // its first 100 bytes: the size limit holds there too
  outcome o = run({"in.dat", "xy", "out.dat"}, 100);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(get("store/end.dat"), previous);
  EXPECT_EQ(listing(dir / "store"), strings{"end.dat"});

  o = run({"in.dat", "xy", "out.dat"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, golden("two.out"));
  EXPECT_TRUE(fs::is_symlink(dir / "out.dat"));
  EXPECT_EQ(fs::read_symlink(dir / "out.dat"), fs::path("store/end.dat"));
  EXPECT_EQ(get("store/end.dat"), golden("two.dat"));
  EXPECT_EQ(listing(dir / "store"), strings{"end.dat"});
}

// A saved state loads again as it was written (a run of no pass writes it back byte for
// byte) and, given a run length again, goes on from there.
TEST_F(E2e, SavedStateReloadsAndContinues) {
  put("in.dat", replaced(twobody, "5000 2 60", "5000 1 60"));
  outcome first = run({"in.dat", "xy", "day1.dat"});
  EXPECT_EQ(first.status, 0);
  const std::string day1 = get("day1.dat");
  EXPECT_EQ(day1, golden("day1.dat"));

  wanterr = usedup("day1.dat");
  outcome again = run({"day1.dat", "xy", "again.dat"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(get("again.dat"), day1);
  // The bodies as reported: the same lines as at the end of the first run, radii included.
  EXPECT_NE(bodylines(first.out), "(no body lines)");
  EXPECT_EQ(bodylines(again.out), bodylines(first.out));
  EXPECT_NE(again.out.find("\n zo=5000.000000 t=-0.000694 h=60.000000\n"), std::string::npos);
  EXPECT_NE(again.out.find("\ns=-60.000000\n"), std::string::npos);

  put("more.dat", replaced(day1, "5000.000000 -0.000694 60.000000\n", "5000 1 60\n"));
  outcome more = run({"more.dat", "xy", "out.dat"});
  EXPECT_EQ(more.status, 0);
  EXPECT_EQ(more.out, golden("continue.out"));
  EXPECT_EQ(get("out.dat"), golden("continue.dat"));
}

// A save that fails leaves the previous file as it was and no partial file beside it; the
// end report, the argv[4] line and the banner still follow, without "data saved"; status 1.
// The size limit makes the write itself fail (the program ignores SIGXFSZ). The end state
// goes to a rescue file instead, where one can be made (not here: the size limit holds for it
// too, and there is no temporary directory).
TEST_F(E2e, FailedSaveKeepsPreviousFileAndStillReports) {
  struct savecase {
    const char* what;
    std::string target;
    bool existing;  // the target exists beforehand, holding `previous`
    rlim_t fsize;
    const char* golden;
    strings after;    // the run directory afterwards
    const char* err;  // standard error: the message with its reason
  };
  const std::string norescue = "orvant-c: the end state could not be rescued to a file either\n";
  // The size limit holds for standard error, a file here, as well: its first 100 bytes.
  const std::string toolarge =
      ("orvant-c: unable to write file out.dat: File too large; nothing was saved\n" + norescue)
          .substr(0, 100);
  const std::string full =
      "orvant-c: unable to write file /dev/full: No space left on device; nothing was saved\n" +
      norescue;
  const savecase cases[] = {
      {"write fails, file existed", "out.dat", true, 100, "save-fsize.out",
       {"in.dat", "out.dat"}, toolarge.c_str()},
      {"write fails, new file", "out.dat", false, 100, "save-fsize.out", {"in.dat"},
       toolarge.c_str()},
      {"device full", "/dev/full", false, RLIM_INFINITY, "save-full.out", {"in.dat"},
       full.c_str()},
  };
  for (const savecase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directory(dir);
    put("in.dat", twobody);
    if (c.existing) put(c.target, previous);
    // Were /dev/full ever a plain file, the run would replace it: check before and after.
    struct stat st;
    if (c.target == "/dev/full") {
      ASSERT_TRUE(lstat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) << "no /dev/full device";
    }
    wanterr = c.err;
    outcome o = run({"in.dat", "xy", c.target, "end of run"}, c.fsize);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, golden(c.golden));
    EXPECT_EQ(listing(dir), c.after);
    if (c.existing) {
      EXPECT_EQ(get(c.target), previous);
    }
    if (c.target == "/dev/full") {
      EXPECT_TRUE(lstat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode));
    }
  }
}

// An output that cannot be written is found before the first pass, without opening or
// making anything: the banner and the writer's open-failure lines, the reason on standard
// error, status 1 at once (a run of 2.4 million passes is never begun), no file written.
TEST_F(E2e, OutputsAreCheckedBeforeTheFirstPass) {
  struct checkcase {
    const char* what;
    std::string target;  // OUTFILE, or "" for none
    strings env;
    const char* golden;  // standard output after the banner
    std::string err;
  };
  const std::string wd = "\n wd=NULL\n unable to open file ";
  const checkcase cases[] = {
      {"no such directory", "nodir/out.dat", {}, "save-nodir.out",
       "orvant-c: unable to open file nodir/out.dat for writing: cannot create a file in "
       "directory nodir: No such file or directory\n"},
      {"a directory", "sub", {}, "save-dir.out",
       "orvant-c: unable to open file sub for writing: cannot write sub: Is a directory\n"},
      {"a dangling link into no directory", "dangling.dat", {}, nullptr,
       "orvant-c: unable to open file dangling.dat for writing: cannot create a file in "
       "directory ./nodir: No such file or directory\n"},
      {"a file in place of a directory", "in.dat/out.dat", {}, nullptr,
       "orvant-c: unable to open file in.dat/out.dat for writing: cannot open in.dat/out.dat: "
       "Not a directory\n"},
      {"a snapshot in no directory", "", {"ORVANT_SNAPSHOT=nodir/s.png"}, nullptr,
       "orvant-c: snapshot: unable to write nodir/s.png: cannot create a file in directory "
       "nodir: No such file or directory\n"},
      {"a snapshot that is a directory", "out.dat", {"ORVANT_SNAPSHOT=sub"}, nullptr,
       "orvant-c: snapshot: unable to write sub: cannot write sub: Is a directory\n"},
  };
  for (const checkcase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directory(dir);
    put("in.dat", onebody("100000"));  // 2.4 million passes: far more than a second
    fs::create_directory(dir / "sub");
    fs::create_symlink("nodir/end.dat", dir / "dangling.dat");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    strings args = {"in.dat", "xy"};
    if (!c.target.empty()) args.push_back(c.target);
    launch l(args, dir);
    l.env = c.env;
    outcome o = ::run(l, 5);
    EXPECT_FALSE(o.timedout);
    EXPECT_LT(o.seconds, 1.0);
    EXPECT_EQ(o.status, 1);
    std::string want = banner();
    if (c.golden != nullptr) want = golden(c.golden);
    else if (c.env.empty()) want += wd + c.target + "\n";
    else want += "\n " + c.err.substr(10);
    EXPECT_EQ(o.out, want);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(listing(dir), (strings{"dangling.dat", "fifo", "in.dat", "sub"}));
    EXPECT_EQ(listing(dir / "sub"), strings{});
  }
  // A FIFO as the end state passes the check without being opened (read by no one yet): the
  // run goes on, and the save writes the reader that is there by then.
  fs::remove_all(dir);
  fs::create_directory(dir);
  put("in.dat", onebody("10000000"));  // 240 million passes: it runs until "e"
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  launch l({"in.dat", "xy", "fifo"}, dir);
  l.keys = true;
  child ch = start(l);
  while (ch.got.find("PRE-VERSION") == std::string::npos && drain(ch, 20)) {
  }
  drain(ch, 200);
  EXPECT_EQ(ch.got, banner()) << "the run did not start";
  int fifo = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  EXPECT_EQ(write(ch.in, "e", 1), 1);
  outcome o = finish(ch);
  std::string fromfifo;  // one body: the pipe holds it all
  char buf[4096];
  for (ssize_t n; (n = read(fifo, buf, sizeof buf)) > 0;) fromfifo.append(buf, (size_t)n);
  close(fifo);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(fromfifo.rfind("1000.000000 ", 0), 0u) << fromfifo;
  EXPECT_NE(o.out.find("\n data saved to file fifo\n"), std::string::npos) << o.out;

  // A dangling link into a directory that exists passes it too, and the save makes the file
  // it names.
  fs::remove_all(dir);
  fs::create_directory(dir);
  put("in.dat", onebody("0"));
  fs::create_directory(dir / "store");
  fs::create_symlink("store/end.dat", dir / "dangling.dat");
  o = run({"in.dat", "xy", "dangling.dat"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(get("store/end.dat"), golden("count-zero.dat"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.dat"));
  EXPECT_EQ(listing(dir / "store"), strings{"end.dat"});
}

// A name near the longest a directory allows is saved to, though the target's name plus a
// suffix would be too long for the file written beside it first.
TEST_F(E2e, SavesUnderTheLongestNames) {
  const std::string name(250, 'n');
  put("in.dat", twobody);
  outcome o = run({"in.dat", "xy", name});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, replaced(replaced(golden("two.out"), " xy out.dat \n", " xy " + name + " \n"),
                            "saved to file out.dat\n", "saved to file " + name + "\n"));
  EXPECT_EQ(get(name), golden("two.dat"));
}

// An empty output name cannot be opened, and says so, before the run, as any other name that
// cannot be opened, not as a failed write.
TEST_F(E2e, EmptyOutputNameCannotBeOpened) {
  put("in.dat", twobody);
  wanterr = "orvant-c: unable to open file  for writing: cannot open a file without a name: No "
            "such file or directory\n";
  outcome o = run({"in.dat", "xy", ""});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, banner() + "\n wd=NULL\n unable to open file \n");
  EXPECT_EQ(listing(dir), strings{"in.dat"});
}

// ---- runs that never end, or never start ------------------------------------------------------

// What standard error holds so far.
std::string errsofar(child& c) {
  std::string got;
  char buf[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(fileno(c.err), buf, sizeof buf, at)) > 0; at += n)
    got.append(buf, (size_t)n);
  return got;
}

// A step of 0, or a negative one, runs until the user ends it: standard error says so at once,
// while the run goes on, and "e" ends it as ever.
TEST_F(E2e, EndlessRunsSaySoAtOnce) {
  struct endless {
    const char* step;
    std::string warning;
  };
  const endless cases[] = {
      {"0", "orvant-c: the step is 0: the run goes on until e, Ctrl-C or a signal ends it\n"},
      {"-60", "orvant-c: the step is negative (-60 s): the run goes backwards in time until e, "
              "Ctrl-C or a signal ends it\n"},
  };
  for (const endless& c : cases) {
    SCOPED_TRACE(c.step);
    put("in.dat", "1000 1 " + std::string(c.step) + "\n0 0 0 1e15 2 1 0 0");
    launch l({"in.dat", "xy", "out.dat"}, dir);
    l.keys = true;
    child ch = start(l);
    std::string err;
    for (int i = 0; i < 100 && err.empty(); ++i) {
      drain(ch, 10);
      err = errsofar(ch);
    }
    EXPECT_EQ(err, c.warning);
    drain(ch, 200);
    EXPECT_EQ(ch.got.find("\nr=0\n"), std::string::npos) << "ended by itself";
    EXPECT_EQ(write(ch.in, "e", 1), 1);
    outcome o = finish(ch);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, c.warning);
    EXPECT_NE(o.out.find("\n data saved to file out.dat\n"), std::string::npos);
  }
}

// ---- going on exactly --------------------------------------------------------------------------

// A state of 146 bodies, enough for the pass to be spread over threads: a grid of 140 that
// pull on each other, and massless ones among them; merges in the first, the fourth and the
// thirty-first pass. 39 passes of one second.
std::string mergingstate() {
  std::string s = "1000 0.00045 1"
                  "\n0 0 0 1e10 1000 0 0 0"
                  "\n-3 1000 0 0 1 1 0 0\n3 1000 0 0 1 -1 0 0"
                  "\n-30 -1000 0 0 1 1 0 0\n0 -1000 0 0 1 0 0 0";
  char line[160];
  for (int i = 0; i < 140; ++i) {
    std::snprintf(line, sizeof line, "\n%d %d 0 %de8 1000 %g %g 0", 2000 + 100 * (i % 14),
                  3000 + 100 * (i / 14), 1 + i % 5, 0.01 * (i % 7) - 0.03, 0.013 * (i % 3));
    s += line;
  }
  return s;
}

// The header's zoom and step and the body records: what a resumed run must give bit for bit
// (the run length is made from the passes left, so its last digits may differ).
std::string withoutrunlength(const std::string& file) {
  size_t first = file.find(' '), second = file.find(' ', first + 1);
  if (second == std::string::npos) return "(no header)";
  return file.substr(0, first) + file.substr(second);
}

// With ORVANT_EXACT=1 a run stopped at any pass and loaded again ends with the very bytes of
// the run that was not stopped, on one thread and on every thread, by either scheme (the
// leapfrog evaluating its kept half kick anew from the loaded positions), softened or not:
// stopped at the first pass, between the merges and at the last pass but one.
TEST_F(E2e, ExactDigitsResumeBitForBit) {
  put("in.dat", mergingstate());
  struct way {
    const char* scheme;
    const char* softening;
    const char* ends;  // the end report's last slot: the merges made
  };
  for (way wy : {way{"ORVANT_SCHEME=kick-drift", "ORVANT_SOFTENING=0", "\nr=142\n"},
                 way{"ORVANT_SCHEME=leapfrog", "ORVANT_SOFTENING=0", "\nr=142\n"},
                 way{"ORVANT_SCHEME=leapfrog", "ORVANT_SOFTENING=0.3712345", "\nr=142\n"}})
  for (const char* threads : {"ORVANT_THREADS=1", "ORVANT_THREADS"}) {
    SCOPED_TRACE(std::string(threads) + " " + wy.scheme + " " + wy.softening);
    launch whole({"in.dat", "xy", "whole.dat"}, dir);
    whole.env = {"ORVANT_EXACT=1", threads, wy.scheme, wy.softening};
    outcome w = ::run(whole);
    ASSERT_EQ(w.status, 0) << w.err;
    ASSERT_NE(w.out.find(wy.ends), std::string::npos) << "not three merges";
    ASSERT_NE(w.out.find("\ns=38.000000\n"), std::string::npos) << "not 39 passes";
    const std::string end = get("whole.dat");
    EXPECT_NE(end.find('e'), std::string::npos) << "no exponent: not exact digits";
    for (int k : {1, 15, 38}) {
      SCOPED_TRACE(::testing::Message() << "stopped after pass " << k);
      put("keys", std::string(k - 1, 'x') + "e");
      launch part({"in.dat", "xy", "part.dat"}, dir);
      part.env = whole.env;
      part.infile = (dir / "keys").string();
      outcome p = ::run(part);
      ASSERT_EQ(p.status, 0) << p.err;
      ASSERT_NE(p.out.find("\ns=" + std::to_string(k - 1) + ".000000\n"), std::string::npos);
      launch rest({"part.dat", "xy", "rest.dat"}, dir);
      rest.env = whole.env;
      outcome r = ::run(rest);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(withoutrunlength(get("rest.dat")), withoutrunlength(end));
      EXPECT_EQ(bodylines(r.out), bodylines(w.out));
    }
  }
}

// The long runs whose passes the writer once divided out, stopped in their first and third
// pass by the binary and saved: the second leg, counted pass by pass from the saved header,
// makes the rest of the passes of the run that was not stopped, in six decimals and exact
// digits alike (the first run's 16,124,463 passes are counted, not run).
TEST_F(E2e, LongRunStoppedEarlyResumesWithItsPasses) {
  struct runcase {
    const char* t;
    double h;
    const char* keys;  // one a pass, the run ending at the e
  };
  const runcase cases[] = {
      {"30.83960723876953", 0.165248422, "e"},
      {"6.885581970214844", 0.0410249836, "xxe"},
      {"2956.638671875", 21.0589213, "xe"},
  };
  auto passes = [](float t, double h) {
    long n = 0;
    for (double s = 0; (double)t * 86400.0 >= s; s = (double)((long double)s + h)) ++n;
    return n;
  };
  for (const runcase& c : cases) {
    const long total = passes(std::strtof(c.t, nullptr), c.h);
    const long first = (long)std::strlen(c.keys);
    char header[100];
    std::snprintf(header, sizeof header, "1 %s %.9g", c.t, c.h);
    put("l.dat", header);
    put("keys", c.keys);
    for (const char* exact : {"ORVANT_EXACT=0", "ORVANT_EXACT=1"}) {
      SCOPED_TRACE(std::string(c.t) + ", " + exact);
      launch l({"l.dat", "xy", "l2.dat"}, dir);
      l.env = {exact};
      l.infile = (dir / "keys").string();
      outcome o = ::run(l);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      std::istringstream saved(get("l2.dat"));
      float zo = 0, t = 0;
      double h = 0;
      ASSERT_TRUE(saved >> zo >> t >> h) << get("l2.dat");
      EXPECT_EQ(first + passes(t, h), total) << get("l2.dat");
    }
  }
}

// ---- inputs that do not load -----------------------------------------------------------------

// An input that cannot be opened or read.
TEST_F(E2e, UnreadableInputFails) {
  put("out.dat", previous);
  wanterr = "orvant-c: unable to open file in.dat: No such file or directory\n";
  outcome o = run({"in.dat", "xy", "out.dat", "text"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, banner() + "\n gd=NULL\n unable to open file in.dat\n");

  fs::create_directory(dir / "in.dat");
  wanterr = "orvant-c: state file in.dat: read error: Is a directory\n";
  o = run({"in.dat", "xy", "out.dat", "text"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, banner() + "\n state file in.dat: read error: Is a directory\n");
  EXPECT_EQ(get("out.dat"), previous);
  EXPECT_EQ(listing(dir), (strings{"in.dat", "out.dat"}));
}

// Each way a state file can break the format: refused before the run with the file, the
// place and the fault named, status 1, and the earlier output file untouched.
TEST_F(E2e, MalformedInputIsRefused) {
  const std::string body = "\n0 0 0 1e15 2 0 0 0";
  struct badcase {
    std::string input;
    std::string message;  // after "\n state file in.dat"
  };
  const badcase cases[] = {
      // Empty, or nothing but white space and end-of-file marks.
      {"", ": the file is empty"},
      {" \r\n\t\n\x1A", ": the file is empty"},
      // A short header.
      {"5000", ", header, line 1: only 1 of its 3 numbers (zoom, run length, time step)"},
      {"5000 2\n", ", header, line 2: only 2 of its 3 numbers (zoom, run length, time step)"},
      // Tokens that are not numbers, with the line they stand on.
      {"5000 2 abc", ", header, line 1: \"abc\" is not a number"},
      {"5000,2,60", ", header, line 1: \"5000,2,60\" is not a number"},
      {"5000 2 60\n0 0 0 1e15 2 0 0,5 0", ", body record 1, line 2: \"0,5\" is not a number"},
      {"5000 2 60" + body + "\n1 2 3 4 5 6 seven 8",
       ", body record 2, line 3: \"seven\" is not a number"},
      {"5000\r\n2\r\n60\r\n0\r\n0\r\n0\r\nx\r\n", ", body record 1, line 7: \"x\" is not a number"},
      {"5000 2 60\n1\x01 0", ", body record 1, line 2: \"1\\x01\" is not a number"},
      {"5000 2 60\n0x10", ", body record 1, line 2: \"0x10\" is not a number"},
      {"5000 2 60\nnan(1)", ", body record 1, line 2: \"nan(1)\" is not a number"},
      {std::string(1025, '1'), ", header, line 1: a number longer than 1024 characters"},
      // A last record cut short.
      {"5000 2 60\n0 0 0 1e15 2 0 0", ", body record 1, line 2: only 7 of its 8 numbers"},
      {"5000 2 60" + body + "\n\n7\n", ", body record 2, line 4: only 1 of its 8 numbers"},
      {"5000 2 60\n0 0 0\x1A", ", body record 1, line 2: only 3 of its 8 numbers"},
      // Beyond the table.
      {records(641), ", body record 641, line 642: more than 640 body records"},
      // Values that are not finite, or not finite once read into their field.
      {"inf 2 60", ", header, line 1: the zoom inf is not finite"},
      {"5000 -Infinity 60", ", header, line 1: the run length -Infinity is not finite"},
      {"5000 2 NaN", ", header, line 1: the time step NaN is not finite"},
      {"1e39 2 60", ", header, line 1: the zoom 1e39 is beyond the range of a float"},
      {"5000 3.5e38 60", ", header, line 1: the run length 3.5e38 is beyond the range of a float"},
      {"5000 2 1e400", ", header, line 1: the time step 1e400 is beyond the range of a double"},
      {"5000 2 60\n0 0 0 1e15 2 0 nan 0", ", body record 1, line 2: the vy nan is not finite"},
      {"5000 2 60\n1e400 0 0 1e15 2 0 0 0",
       ", body record 1, line 2: the x 1e400 is beyond the range of a double"},
      {"5000 2 60\n0 0 0 1e15 2 0 0 -1e309",
       ", body record 1, line 2: the vz -1e309 is beyond the range of a double"},
      // Values the radius rule cannot take.
      {"5000 2 60\n0 0 0 1e15 0 0 0 0", ", body record 1, line 2: the density 0 is not above zero"},
      {"5000 2 60\n0 0 0 1e15 -0 0 0 0",
       ", body record 1, line 2: the density -0 is not above zero"},
      {"5000 2 60" + body + "\n0 0 0 1e15 -1.5 0 0 0",
       ", body record 2, line 3: the density -1.5 is not above zero"},
      {"5000 2 60\n0 0 0 -1 2 0 0 0", ", body record 1, line 2: the mass -1 is negative"},
      {"5000 2 60\n0 0 0 -1e-300 2 0 0 0",
       ", body record 1, line 2: the mass -1e-300 is negative"},
      {"5000 2 60\n0 0 0 1e300 1e-300 0 0 0",
       ", body record 1, line 2: the mass 1e+300 over the density 1e-300 is too large for the "
       "radius rule"},
      {"5000 2 60\n0 0 0 1.5e42 1 0 0 0",
       ", body record 1, line 2: the mass 1.5e+42 over the density 1 is too large for the "
       "radius rule"},
      // Text after an end-of-file mark.
      {"5000 2 60" + body + "\x1A" + "1",
       ", body record 2, line 2: \"1\" after the end-of-file mark (Ctrl-Z)"},
      {"5000 2 60" + body + "\x1A\r\n" + "0 0 0 1 1 0 0 0",
       ", body record 2, line 3: \"0\" after the end-of-file mark (Ctrl-Z)"},
      {"5000 2\x1A 60", ", header, line 1: \"60\" after the end-of-file mark (Ctrl-Z)"},
  };
  put("out.dat", previous);
  for (const badcase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input.substr(0, 80)));
    put("in.dat", c.input);
    // Standard output is not a terminal: the message goes to standard error as well.
    wanterr = "orvant-c: state file in.dat" + c.message + "\n";
    outcome o = run({"in.dat", "xy", "out.dat", "text"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, banner() + "\n state file in.dat" + c.message + "\n");
    EXPECT_EQ(get("out.dat"), previous);
    EXPECT_EQ(listing(dir), (strings{"in.dat", "out.dat"}));
  }
}

}  // namespace
