// Studying a run: the log of the conserved quantities (ORVANT_LOG) and the movie (ORVANT_MOVIE)
// of the built orvant-c. The run itself must not change by a byte; the log must be the same on
// any number of threads and agree with orvant-gen info; the movie is decoded by PIL
// (movie_check.py), apart from the encoder.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/files.h"
#include "tests/run.h"


namespace {

namespace fs = std::filesystem;

bool underci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

const char* const header =
    "pass,days,bodies,kinetic_J,potential_J,total_J,rel_change,px,py,pz,Lx,Ly,Lz,cx,cy,cz";

// A row of the log, its sixteen fields as text.
using fields = std::vector<std::string>;

std::vector<fields> rows(const std::string& csv) {
  std::vector<fields> out;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    fields f;
    std::string cell;
    std::istringstream cells(line);
    while (std::getline(cells, cell, ',')) f.push_back(cell);
    if (!line.empty() && line.back() == ',') f.push_back("");
    out.push_back(f);
  }
  return out;
}

long double num(const std::string& s) { return std::strtold(s.c_str(), nullptr); }

// Two bodies on a circular orbit about their centre of mass, which rests at the origin: 1e24 kg
// and 1e22 kg 1e8 m apart, a revolution of 8.9 days, for 73 days at 600 s steps.
std::string circular() {
  const long double g = 6.67259e-11L, m1 = 1e24L, m2 = 1e22L, d = 1e8L;
  const long double v = std::sqrt(g * (m1 + m2) / d);  // relative speed
  char text[512];
  std::snprintf(text, sizeof text,
                "1e6 73 600\n%.17Lg 0 0 1e24 5 0 %.17Lg 0\n%.17Lg 0 0 1e22 3 0 %.17Lg 0",
                -d * m2 / (m1 + m2), -v * m2 / (m1 + m2), d * m1 / (m1 + m2),
                v * m1 / (m1 + m2));
  return text;
}

class Study : public scratch {
 protected:
  Study() : scratch("study") {}

  std::string put(const std::string& name, const std::string& bytes) {
    spit(dir / name, bytes);
    return (dir / name).string();
  }

  outcome run(const strings& args, const strings& env, const std::string& bin = ORVANT_BIN) {
    launch l(args, dir);
    l.env = env;
    l.bin = bin;
    return ::run(l);
  }

  // orvant-gen info's total energy of `file`, as it prints it.
  std::string infoenergy(const std::string& file) {
    outcome o = run({"info", file}, {}, ORVANT_GEN);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string key = "total energy       ";
    size_t at = o.out.find(key);
    if (at == std::string::npos) return "(none)";
    return o.out.substr(at + key.size(), o.out.find(" J", at) - at - key.size());
  }

  // The movie decoded by PIL against the snapshot: "frames N clears C", or why it failed.
  std::string decoded(const std::string& gif, const std::string& png, long frames) {
    const std::string cmd = "/usr/bin/python3 " + std::string(ORVANT_TESTS) +
                            "/movie_check.py " + gif + " " + png + " " +
                            std::to_string(frames) + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "(popen failed)";
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  void SetUp() override {
    scratch::SetUp();
    if (system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) pil = false;
  }
  bool pil = true;
};

// The log: the header, the rows of the spacing (pass 0, every N, the last pass), every number
// with 17 significant digits, pass 0 and the end as orvant-gen info finds them; and the run's
// standard output and written file byte for byte those of a run without it.
TEST_F(Study, LogRowsAgreeWithInfoAndChangeNothing) {
  const std::string in = put("two.dat", example("two.dat"));
  outcome plain = run({"two.dat", "xy", "end.dat"}, {});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string plainend = slurp(dir / "end.dat");
  outcome logged = run({"two.dat", "xy", "end.dat"},
                       {"ORVANT_LOG=" + (dir / "log.csv").string(), "ORVANT_LOG_EVERY=1000",
                        "ORVANT_MOVIE=" + (dir / "m.gif").string()});
  ASSERT_EQ(logged.status, 0) << logged.err;
  EXPECT_EQ(logged.err, "");
  EXPECT_EQ(logged.out, plain.out);
  EXPECT_EQ(slurp(dir / "end.dat"), plainend);

  const std::string csv = slurp(dir / "log.csv");
  ASSERT_EQ(csv.substr(0, csv.find('\n')), header);
  ASSERT_EQ(csv.back(), '\n');
  const std::vector<fields> r = rows(csv);
  // Two days at one minute: 2881 passes.
  ASSERT_EQ(r.size(), 4u);
  const char* passes[] = {"0", "1000", "2000", "2881"};
  for (size_t k = 0; k < r.size(); ++k) {
    ASSERT_EQ(r[k].size(), 16u) << k;
    EXPECT_EQ(r[k][0], passes[k]);
    EXPECT_EQ(r[k][2], "2");
    // The days after the pass: 60 s a pass.
    EXPECT_NEAR((double)num(r[k][1]), std::stol(r[k][0]) * 60.0 / 86400, 1e-15);
    // total = kinetic + potential; each value printed with %.17Lg reads back as itself.
    EXPECT_NEAR((double)(num(r[k][5]) / (num(r[k][3]) + num(r[k][4]))), 1.0, 1e-15);
    for (const std::string& f : r[k]) {
      char again[64];
      std::snprintf(again, sizeof again, "%.17Lg", num(f));
      if (!f.empty()) {
        EXPECT_EQ(again, f);
      }
    }
  }
  EXPECT_EQ(r[0][6], "0");
  // Pass 0 is the loaded file; the last row the written end state, to the six decimals'
  // precision: the light body's velocity of about 0.5 m/s to 5e-7 m/s holds its kinetic
  // energy of 3.7e11 J to 2e-6 of it, 5e-6 of the total of 1.7e11 J.
  char e0[64];
  std::snprintf(e0, sizeof e0, "%.7Lg", num(r[0][5]));
  EXPECT_EQ(e0, infoenergy(in));
  const long double end = std::strtold(infoenergy((dir / "end.dat").string()).c_str(), nullptr);
  EXPECT_NEAR((double)(num(r[3][5]) / end), 1.0, 1e-5);
}

// Bytes of the log identical at 1, 2 and 15 threads, through merges (a cluster of 200 bodies
// that the threads share), with a row every pass.
TEST_F(Study, LogIsTheSameOnAnyNumberOfThreads) {
  outcome made = run({"cluster", "200", "--days", "2", "-o", (dir / "c.dat").string()}, {},
                     ORVANT_GEN);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string first, out;
  for (const char* threads : {"1", "2", "15"}) {
    const std::string log = (dir / (std::string("log-") + threads + ".csv")).string();
    outcome o = run({"c.dat", "xy"}, {"ORVANT_THREADS=" + std::string(threads),
                                      "ORVANT_LOG=" + log, "ORVANT_LOG_EVERY=1"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string csv = slurp(log);
    if (first.empty()) {
      first = csv, out = o.out;
      const std::vector<fields> r = rows(csv);
      ASSERT_GT(r.size(), 100u);
      EXPECT_EQ(r[0][6], "0");
      EXPECT_LT(std::stoi(r.back()[2]), 200) << "no merge in the run";
      continue;
    }
    EXPECT_EQ(csv, first) << threads << " threads";
    EXPECT_EQ(o.out, out) << threads << " threads";
  }
}

// The default spacing, a function of the run's passes and bodies: every pass up to 2000 passes,
// about 2000 rows beyond, and from 100 bodies on rows at least 33 passes apart.
TEST_F(Study, LogDefaultSpacing) {
  struct run_of {
    strings gen;
    long every;  // passes between rows
  } runs[] = {
      {{"eight", "--days", "60", "-o", "s.dat"}, 1},         // 1306 passes
      {{"eight", "-o", "s.dat"}, 5},                         // 8001 passes
      {{"cluster", "120", "--days", "4", "-o", "s.dat"}, 33},  // 200 passes
  };
  for (const run_of& r : runs) {
    outcome made = run(r.gen, {}, ORVANT_GEN);
    ASSERT_EQ(made.status, 0) << made.err;
    outcome o = run({"s.dat", "xy"}, {"ORVANT_LOG=" + (dir / "log.csv").string()});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<fields> rs = rows(slurp(dir / "log.csv"));
    ASSERT_GE(rs.size(), 3u);
    for (size_t k = 0; k + 1 < rs.size(); ++k) EXPECT_EQ(std::stol(rs[k][0]), r.every * (long)k);
    const long last = std::stol(rs.back()[0]);
    EXPECT_GT(last, std::stol(rs[rs.size() - 2][0]));
    if (r.every > 1 && r.every < 33) {
      EXPECT_GT(rs.size(), 1500u);
      EXPECT_LE(rs.size(), 2002u);
    }
  }
}

// A circular orbit of two bodies over eight revolutions: the energy, the angular momentum and
// the momentum of the isolated pair stay put. The step (1/1275 of a revolution) lets the
// energy swing by a few parts in 1e5; the pull along the line between the two leaves the
// angular momentum to the rounding.
TEST_F(Study, CircularOrbitConservesEnergyAndAngularMomentum) {
  put("orbit.dat", circular());
  outcome o = run({"orbit.dat", "xy"}, {"ORVANT_LOG=" + (dir / "log.csv").string(),
                                        "ORVANT_LOG_EVERY=50"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<fields> r = rows(slurp(dir / "log.csv"));
  ASSERT_GT(r.size(), 200u);
  const long double l0 = num(r[0][12]);
  ASSERT_GT(l0, 0);
  long double worst = 0, worstl = 0, worstp = 0;
  for (const fields& f : r) {
    ASSERT_EQ(f[2], "2");
    worst = std::max(worst, std::fabs(num(f[6])));
    worstl = std::max(worstl, std::fabs(num(f[12]) - l0) / l0);
    worstp = std::max({worstp, std::fabs(num(f[7])), std::fabs(num(f[8]))});
  }
  EXPECT_LT(worst, 1e-4L);
  EXPECT_GT(worst, 0) << "the energy never changed: the rows do not follow the run";
  EXPECT_LT(worstl, 1e-12L);
  // The pair's momenta are about 1e26 kg m/s; the total stays at their rounding.
  EXPECT_LT(worstp, 1e12L);
}

// A softened run with merging off: bodies passing through each other, the log's energy the
// softened one, which the leapfrog keeps (the plain potential would change by a third), its
// pass 0 that of orvant-gen info --softening.
TEST_F(Study, SoftenedRunLogsTheSoftenedEnergy) {
  put("touch.dat", "1 0.2 1\n0 0 0 1e15 2 0 0 0\n9000 0 0 1e15 2 0 0.3 0\n0 1e6 0 1 1 0 0 0");
  outcome o = run({"touch.dat", "xy"},
                  {"ORVANT_LOG=" + (dir / "log.csv").string(), "ORVANT_LOG_EVERY=100",
                   "ORVANT_SCHEME=leapfrog", "ORVANT_SOFTENING=5000", "ORVANT_MERGE=0"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<fields> r = rows(slurp(dir / "log.csv"));
  ASSERT_GT(r.size(), 100u);
  long double worst = 0;
  for (const fields& f : r) {
    ASSERT_EQ(f[2], "3");
    worst = std::max(worst, std::fabs(num(f[6])));
  }
  EXPECT_LT(worst, 1e-6L);
  EXPECT_GT(worst, 0);
  char p0[64];
  std::snprintf(p0, sizeof p0, "%.7Lg", num(r[0][4]));
  EXPECT_EQ(std::string(p0), "-6.480992e+15");
}

// A run ended by a signal keeps its rows up to that pass and adds the last one; a killed run
// leaves whole rows only. The log has its name from pass 0's row on.
TEST_F(Study, SignalsLeaveWholeRows) {
  put("two.dat", "5000 1000000000 60\n0 0 0 1e15 2 0 0 0\n1e6 0 0 3e12 1.5 0 0.5 0");
  for (int sig : {SIGTERM, SIGKILL}) {
    const std::string log = (dir / ("log-" + std::to_string(sig) + ".csv")).string();
    launch l({"two.dat", "xy"}, dir);
    l.env = {"ORVANT_LOG=" + log, "ORVANT_LOG_EVERY=7", "ORVANT_PACE=20000"};
    child c = start(l);
    for (int k = 0; k < 200 && !fs::exists(log); ++k) drain(c, 10);
    ASSERT_TRUE(fs::exists(log)) << "no log under its name while the run goes";
    drain(c, 300);
    kill(c.pid, sig);
    outcome o = finish(c);
    const std::string csv = slurp(log);
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.back(), '\n') << sig;
    const std::vector<fields> r = rows(csv);
    ASSERT_GE(r.size(), 2u);
    for (const fields& f : r) EXPECT_EQ(f.size(), 16u) << sig;
    if (sig == SIGTERM) {
      EXPECT_EQ(o.status, 0) << o.err;
      // The last row is the last pass: s after it is the report's s plus one step.
      EXPECT_DOUBLE_EQ((double)num(r.back()[1]) * 86400, reporteds(o.out) + 60);
    } else {
      EXPECT_EQ(o.status, 128 + SIGKILL);
      for (const fields& f : r) EXPECT_EQ(std::stol(f[0]) % 7, 0L);
    }
  }
}

// Spacings that are not a whole number from 1 to their limit are refused before the state is
// loaded; a log or movie that cannot be written stops the run before its first pass with
// nothing written.
TEST_F(Study, RefusalsBeforeTheRun) {
  put("two.dat", example("two.dat"));
  struct refusal {
    std::string var, value;
  } spacings[] = {{"ORVANT_LOG_EVERY", "abc"}, {"ORVANT_LOG_EVERY", "0"},
                  {"ORVANT_LOG_EVERY", "-3"},  {"ORVANT_MOVIE_EVERY", "abc"},
                  {"ORVANT_MOVIE_EVERY", "0"}, {"ORVANT_MOVIE_EVERY", "2.5"},
                  {"ORVANT_LOG_EVERY", "1000000001"}, {"ORVANT_MOVIE_EVERY", "99999999999999999999"}};
  for (const refusal& c : spacings) {
    outcome o = run({"missing.dat", "xy"}, {c.var + "=" + c.value});
    EXPECT_EQ(o.status, 2) << c.var << "=" << c.value;
    EXPECT_EQ(o.out, banner()) << "the state was loaded";
    EXPECT_EQ(o.err, "orvant-c: " + c.var +
                         " must be a whole number of passes from 1 to 1000000000, not \"" +
                         c.value + "\"\n");
  }
  put("file", "a file\n");
  fs::create_directory(dir / "folder");
  struct path {
    std::string var, where, reason;
  } paths[] = {
      {"ORVANT_LOG", "none/log.csv", "cannot create a file in directory none: No such file or directory"},
      {"ORVANT_LOG", "folder", "cannot write folder: Is a directory"},
      {"ORVANT_LOG", "file/log.csv", "cannot open file/log.csv: Not a directory"},
      {"ORVANT_MOVIE", "none/m.gif", "cannot create a file in directory none: No such file or directory"},
      {"ORVANT_MOVIE", "folder", "cannot write folder: Is a directory"},
  };
  for (const path& c : paths) {
    outcome o = run({"two.dat", "xy", "end.dat"}, {c.var + "=" + c.where});
    EXPECT_EQ(o.status, 1) << c.var << "=" << c.where;
    EXPECT_EQ(o.out, banner());
    const std::string what = c.var == "ORVANT_LOG" ? "log" : "movie";
    EXPECT_EQ(o.err, "orvant-c: cannot write the " + what + " " + c.where + ": " + c.reason + "\n");
    EXPECT_EQ(listing(dir), (strings{"file", "folder", "two.dat"})) << c.where;
  }
}

// The movie, decoded by PIL: as many frames as the spacing gives, each the 640 x 480 screen in
// its 16 colours, only the changed rectangle stored, the last frame the snapshot pixel for
// pixel; the default spacing gives 250 to 500 frames; the run unchanged.
TEST_F(Study, MovieFramesAndTheLastIsTheSnapshot) {
  if (!pil) {
    if (underci()) FAIL() << "no PIL for /usr/bin/python3 (python3-pil)";
    GTEST_SKIP() << "no PIL for /usr/bin/python3 (python3-pil)";
  }
  put("two.dat", example("two.dat"));
  // A wide orbit drawn at a zoom that shows it: trails across the screen.
  put("inner.dat", example("inner.dat"));
  outcome plain = run({"inner.dat", "xy", "end.dat"}, {});
  const std::string plainend = slurp(dir / "end.dat");
  struct film {
    std::string file;
    std::string every;  // empty: the default
    long frames;        // passes / spacing, rounded up
  } films[] = {{"inner.dat", "97", -1}, {"two.dat", "", 481}, {"two.dat", "2881", 1},
               {"two.dat", "1000", 3}};
  for (const film& f : films) {
    strings env = {"ORVANT_MOVIE=" + (dir / "m.gif").string(),
                   "ORVANT_SNAPSHOT=" + (dir / "s.png").string()};
    if (!f.every.empty()) env.push_back("ORVANT_MOVIE_EVERY=" + f.every);
    outcome o = run({f.file, "xy", "end.dat"}, env);
    ASSERT_EQ(o.status, 0) << o.err;
    long frames = f.frames;
    if (frames < 0) {
      // inner.dat: one year at one hour, 8761 passes.
      frames = (8761 + 96) / 97;
      EXPECT_EQ(o.out, plain.out);
      EXPECT_EQ(slurp(dir / "end.dat"), plainend);
    }
    EXPECT_EQ(decoded((dir / "m.gif").string(), (dir / "s.png").string(), frames),
              "frames " + std::to_string(frames) + " clears 0")
        << f.file << " every " << f.every;
  }
}

// The movie goes to its file as it is made: a frame every pass of examples/cluster.dat (14402
// frames, a GIF of 32 MB) takes no more memory at its peak than 5 MB over the same run without
// it. Until the end the file it replaces stays as it was, and no other file shows in its folder;
// then the GIF takes its place.
TEST_F(Study, MovieMemoryStaysFlatAndItTakesItsPlaceAtTheEnd) {
  put("cluster.dat", example("cluster.dat"));
  outcome plain = ::run(launch({"cluster.dat", "xy", "end.dat"}, dir), 120);  // the sanitizers'
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string plainend = slurp(dir / "end.dat");
  put("m.gif", "the old file\n");
  launch l({"cluster.dat", "xy", "end.dat"}, dir);
  l.env = {"ORVANT_MOVIE=m.gif", "ORVANT_MOVIE_EVERY=1"};
  child c = start(l);
  drain(c, 300);
  EXPECT_EQ(slurp(dir / "m.gif"), "the old file\n") << "the movie took its name before the end";
  EXPECT_EQ(listing(dir), (strings{"cluster.dat", "end.dat", "m.gif"}));
  outcome filmed = finish(c, 120);
  ASSERT_EQ(filmed.status, 0) << filmed.err;
  EXPECT_EQ(filmed.out, plain.out);
  EXPECT_EQ(slurp(dir / "end.dat"), plainend);
  const std::string gif = slurp(dir / "m.gif");
  EXPECT_GT(gif.size(), 30u << 20);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_EQ(gif.back(), ';');
  EXPECT_EQ(listing(dir), (strings{"cluster.dat", "end.dat", "m.gif"}));
  std::printf("[ figures  ] peak memory without the movie %ld KB, with it %ld KB\n",
              plain.maxrsskb, filmed.maxrsskb);
#if !defined(__SANITIZE_ADDRESS__)
  // Sanitizers keep freed memory aside: the bound is for the real program.
  EXPECT_LE(filmed.maxrsskb, plain.maxrsskb + 5 * 1024);
#endif
}

// Keys during the run: a zoom key shows as a cleared frame, and so does the switch back from
// the status screen, during which no frame is made.
TEST_F(Study, MovieShowsTheClears) {
  if (!pil) {
    if (underci()) FAIL() << "no PIL for /usr/bin/python3 (python3-pil)";
    GTEST_SKIP() << "no PIL for /usr/bin/python3 (python3-pil)";
  }
  put("inner.dat", example("inner.dat"));
  struct script {
    std::string keys;
    bool fewer;  // frames missing while the status screen showed
  } scripts[] = {{"+", false}, {"xx", true}};
  for (const script& s : scripts) {
    launch l({"inner.dat", "xy"}, dir);
    l.keys = true;
    l.env = {"ORVANT_MOVIE=" + (dir / "m.gif").string(),
             "ORVANT_SNAPSHOT=" + (dir / "s.png").string(), "ORVANT_MOVIE_EVERY=50",
             "ORVANT_PACE=8000"};
    child c = start(l);
    for (char k : s.keys) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ASSERT_EQ(write(c.in, &k, 1), 1);
    }
    outcome o = finish(c);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string got = decoded((dir / "m.gif").string(), (dir / "s.png").string(), -1);
    long frames = 0, clears = 0;
    ASSERT_EQ(std::sscanf(got.c_str(), "frames %ld clears %ld", &frames, &clears), 2) << got;
    EXPECT_EQ(clears, 1) << s.keys;
    const long all = (8761 + 49) / 50;
    if (s.fewer) EXPECT_LT(frames, all) << s.keys;
    else EXPECT_EQ(frames, all) << s.keys;
  }
}

}  // namespace
