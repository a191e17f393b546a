// The track of every body (ORVANT_TRACK) of the built orvant-c: its bytes on any number of
// threads, each block read back by this test's own reader against the state the run held at
// that pass, the body numbers through merges; orvant-gen at from it, run to the end; the
// refusals; orvant-gen info --csv and an ensemble of runs through GNU parallel.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bodies/read.h"
#include "bodies/state.h"
#include "tests/files.h"
#include "tests/run.h"

using namespace bodies;

namespace {

namespace fs = std::filesystem;

const char* const header = "pass,days,slot,body,x,y,z,vx,vy,vz,m,ro";

// A row of the track: slot, body and the eight stored values in the state file's order.
struct row {
  long slot = 0, body = 0;
  double v[8];
};
struct block {
  long pass = 0;
  std::string days;
  std::vector<row> rows;
};

// The test's own reader of a whole track: a block per pass, in order; fails the test on a line
// that is not a row of twelve fields.
std::vector<block> blocks(const std::string& csv) {
  std::vector<block> out;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, header);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::string cell;
    std::istringstream cells(line);
    while (std::getline(cells, cell, ',')) f.push_back(cell);
    if (f.size() != 12u) {
      ADD_FAILURE() << "not a row: " << line;
      return out;
    }
    const long pass = std::stol(f[0]);
    if (out.empty() || out.back().pass != pass) out.push_back({pass, f[1], {}});
    row r;
    r.slot = std::stol(f[2]);
    r.body = std::stol(f[3]);
    const int from[8] = {4, 5, 6, 10, 11, 7, 8, 9};  // x y z m ro vx vy vz
    for (int k = 0; k < 8; ++k) r.v[k] = std::strtod(f[from[k]].c_str(), nullptr);
    EXPECT_EQ(r.slot, (long)out.back().rows.size()) << line;
    out.back().rows.push_back(r);
  }
  return out;
}

bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Where a block differs from a state file's bodies, bit for bit: "" when it does not.
std::string differs(const block& b, const fs::path& file) {
  static state st;
  FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return "cannot open " + file.string();
  const bool refused = (bool)load_state(f, file.c_str(), st);
  std::fclose(f);
  if (refused) return "cannot load " + file.string();
  if ((int)b.rows.size() != st.n())
    return std::to_string(b.rows.size()) + " rows, " + std::to_string(st.n()) + " bodies";
  const auto cols = st.stored();
  for (int a = 0; a < st.n(); ++a)
    for (int k = 0; k < 8; ++k)
      if (!same_bits(b.rows[a].v[k], cols[k][a]))
        return "slot " + std::to_string(a) + " field " + std::to_string(k);
  return "";
}

// The body records of a state file: all but its header line.
std::string records(const std::string& text) { return text.substr(text.find('\n') + 1); }

class Track : public scratch {
 protected:
  Track() : scratch("track") {}

  outcome run(const strings& args, const strings& env, const std::string& bin = ORVANT_BIN) {
    launch l(args, dir);
    l.env = env;
    l.bin = bin;
    return ::run(l);
  }

  // A disk of 40 planetesimals that merge down to about 30 in 2600 passes.
  void SetUp() override {
    scratch::SetUp();
    outcome made = run({"disk", "40", "--seed", "3", "--days", "36", "-o", "disk.dat"}, {},
                       ORVANT_GEN);
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // `from` with its run length set to end after `passes` passes (half a step beyond the last).
  std::string stopped(const std::string& from, long passes) {
    std::string text = slurp(dir / from);
    const size_t eol = text.find('\n');
    std::istringstream head(text.substr(0, eol));
    std::string zo, t, h;
    head >> zo >> t >> h;
    char days[64];
    std::snprintf(days, sizeof days, "%.9g", (passes - 0.5) * std::stod(h) / 86400);
    const std::string name = "stop-" + std::to_string(passes) + ".dat";
    spit(dir / name, zo + " " + days + " " + h + text.substr(eol));
    return name;
  }
};

// The same bytes on 1, 2 and 15 threads and the default; the blocks at pass 0, every N passes
// and the last pass, the last the end state bit for bit, one in the middle the end state of a
// run stopped at its pass, and the days those of the pass.
TEST_F(Track, SameBytesOnAnyThreadsAndEachBlockIsTheState) {
  std::string first;
  for (const char* threads : {"", "1", "2", "15"}) {
    outcome o = run({"disk.dat", "xy", "end.dat"},
                    {"ORVANT_EXACT=1", "ORVANT_TRACK=t.csv", "ORVANT_TRACK_EVERY=250",
                     *threads ? std::string("ORVANT_THREADS=") + threads : "ORVANT_THREADS"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::string csv = slurp(dir / "t.csv");
    if (first.empty()) first = csv;
    EXPECT_EQ(csv, first) << threads << " threads";
  }
  const std::vector<block> b = blocks(first);
  ASSERT_GE(b.size(), 4u);
  for (size_t k = 0; k + 1 < b.size(); ++k) EXPECT_EQ(b[k].pass, 250 * (long)k);
  EXPECT_GT(b.back().pass, b[b.size() - 2].pass);
  EXPECT_LE(b.back().pass, b[b.size() - 2].pass + 250);
  EXPECT_LT(b.back().rows.size(), b[0].rows.size()) << "no merge in the run";
  EXPECT_EQ(differs(b[0], dir / "disk.dat"), "");
  EXPECT_EQ(differs(b.back(), dir / "end.dat"), "");
  for (const block& k : b) {
    double days = 0;
    for (long p = 0; p < k.pass; ++p) days += 1200;  // the step added as the driver adds it
    char want[64];
    std::snprintf(want, sizeof want, "%.17Lg", (long double)days / 86400.0L);
    EXPECT_EQ(k.days, want) << "pass " << k.pass;
  }
  const block& middle = b[b.size() / 2];
  const std::string stop = stopped("disk.dat", middle.pass);
  outcome o = run({stop, "xy", "mid.dat"}, {"ORVANT_EXACT=1"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(differs(middle, dir / "mid.dat"), "");
  // The run beside it unchanged: standard output and end state as without a track.
  outcome tracked = run({"disk.dat", "xy", "end.dat"}, {"ORVANT_EXACT=1", "ORVANT_TRACK=t.csv"});
  const std::string end = slurp(dir / "end.dat");
  outcome plain = run({"disk.dat", "xy", "end.dat"}, {"ORVANT_EXACT=1"});
  EXPECT_EQ(tracked.out, plain.out);
  EXPECT_EQ(slurp(dir / "end.dat"), end);
}

// A block every pass: between two passes with one merge, the numbers are those of the pass
// before but in one slot, which takes the number of the old last slot; the merged body keeps
// its number. Every number is one of the loaded records', none twice.
TEST_F(Track, BodiesKeepTheirNumbersThroughMerges) {
  outcome o = run({"disk.dat", "xy"}, {"ORVANT_TRACK=t.csv", "ORVANT_TRACK_EVERY=1"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<block> b = blocks(slurp(dir / "t.csv"));
  ASSERT_GT(b.size(), 1000u);
  for (size_t a = 0; a < b[0].rows.size(); ++a) EXPECT_EQ(b[0].rows[a].body, (long)a);
  int single = 0;
  for (size_t k = 1; k < b.size(); ++k) {
    const std::vector<row>&was = b[k - 1].rows, &now = b[k].rows;
    std::set<long> seen;
    for (const row& r : now) {
      EXPECT_TRUE(r.body >= 0 && r.body < (long)b[0].rows.size()) << r.body;
      EXPECT_TRUE(seen.insert(r.body).second) << "body " << r.body << " twice";
    }
    if (now.size() == was.size()) {
      for (size_t a = 0; a < now.size(); ++a) ASSERT_EQ(now[a].body, was[a].body) << b[k].pass;
    } else if (now.size() + 1 == was.size()) {
      ++single;
      std::vector<size_t> moved;
      for (size_t a = 0; a < now.size(); ++a)
        if (now[a].body != was[a].body) moved.push_back(a);
      // The removed slot holds the old last body, unless the last was the one removed.
      if (moved.empty()) continue;
      ASSERT_EQ(moved.size(), 1u) << "pass " << b[k].pass;
      EXPECT_EQ(now[moved[0]].body, was.back().body) << "pass " << b[k].pass;
      // The merged body: the only one whose mass grew, and it kept its number.
      for (size_t a = 0; a < now.size(); ++a)
        if (a != moved[0] && now[a].v[3] != was[a].v[3]) {
          EXPECT_EQ(now[a].body, was[a].body);
        }
    }
  }
  EXPECT_GT(single, 2) << "too few merges to see";
}

// orvant-gen at passes before, between and after the merges, run to the end with exact digits:
// the body records of the uninterrupted run.
TEST_F(Track, AtAPassRunsToTheSameEnd) {
  outcome whole = run({"disk.dat", "xy", "end.dat"},
                      {"ORVANT_EXACT=1", "ORVANT_TRACK=t.csv", "ORVANT_TRACK_EVERY=10"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<block> b = blocks(slurp(dir / "t.csv"));
  // The first block after the first merge, one after the next, and the last before the end.
  std::vector<long> passes = {0, 10};
  for (size_t k = 1; k < b.size(); ++k)
    if (b[k].rows.size() < b[k - 1].rows.size() && passes.size() < 4) passes.push_back(b[k].pass);
  passes.push_back(b[b.size() - 2].pass);
  passes.push_back(b.back().pass);
  ASSERT_EQ(passes.size(), 6u);
  const std::string end = records(slurp(dir / "end.dat"));
  for (long pass : passes) {
    const std::string at = "at-" + std::to_string(pass) + ".dat";
    outcome o = run({"at", "disk.dat", "t.csv", std::to_string(pass), "-o", at}, {}, ORVANT_GEN);
    ASSERT_EQ(o.status, 0) << o.err;
    const block* held = nullptr;
    for (const block& k : b)
      if (k.pass == pass) held = &k;
    EXPECT_EQ(differs(*held, dir / at), "") << pass;
    outcome rest = run({at, "xy", "rest.dat"}, {"ORVANT_EXACT=1"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(records(slurp(dir / "rest.dat")), end) << "from pass " << pass;
  }
}

// Spacings that are not a positive whole number (status 2, before the load); a track that
// cannot be written (status 1, before the first pass, nothing written); orvant-gen at with a
// pass the track does not hold, a torn last block, or a track of other bodies (status 2).
TEST_F(Track, Refusals) {
  for (const char* value : {"abc", "0", "-3", "2.5"}) {
    outcome o = run({"missing.dat", "xy"}, {std::string("ORVANT_TRACK_EVERY=") + value});
    EXPECT_EQ(o.status, 2) << value;
    EXPECT_EQ(o.out, banner());
    EXPECT_EQ(o.err, std::string("orvant-c: ORVANT_TRACK_EVERY must be a whole number of passes "
                                 "from 1 to 1000000000, not \"") + value + "\"\n");
  }
  fs::create_directory(dir / "folder");
  for (const char* where : {"none/t.csv", "folder"}) {
    outcome o = run({"disk.dat", "xy", "end.dat"}, {std::string("ORVANT_TRACK=") + where});
    EXPECT_EQ(o.status, 1) << where;
    EXPECT_EQ(o.out, banner());
    EXPECT_EQ(o.err.rfind(std::string("orvant-c: cannot write the track ") + where + ": ", 0),
              0u)
        << o.err;
    EXPECT_EQ(listing(dir), (strings{"disk.dat", "folder"})) << where;
  }

  outcome o = run({"disk.dat", "xy"}, {"ORVANT_TRACK=t.csv", "ORVANT_TRACK_EVERY=100"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string csv = slurp(dir / "t.csv");
  const std::vector<block> b = blocks(csv);
  const long last = b.back().pass;
  // The last block torn in its last row, as a killed run can leave it.
  spit(dir / "torn.csv", csv.substr(0, csv.rfind('\n', csv.size() - 2) + 9));
  outcome other = run({"disk", "40", "--seed", "4", "--days", "36", "-o", "other.dat"}, {},
                      ORVANT_GEN);
  ASSERT_EQ(other.status, 0) << other.err;
  const std::string lastpass = std::to_string(last);
  const std::string before = std::to_string(b[b.size() - 2].pass);
  struct refusal {
    strings args;
    std::string err;
  } refusals[] = {
      {{"disk.dat", "t.csv", "150"},
       "at: pass 150 is not tracked in t.csv: the nearest tracked passes are 100 and 200"},
      {{"disk.dat", "t.csv", std::to_string(last + 1)},
       "at: pass " + std::to_string(last + 1) + " is not tracked in t.csv: the nearest tracked "
       "pass is " + lastpass},
      {{"disk.dat", "torn.csv", lastpass},
       "at: pass " + lastpass + " is in the torn last block of torn.csv: the nearest tracked "
       "pass is " + before},
      {{"other.dat", "t.csv", "100"},
       "at: t.csv is not the track of other.dat: its pass-0 block is not that file's bodies"},
      {{"disk.dat", "disk.dat", "0"},
       "at: disk.dat is not a track: its first line is not \"" + std::string(header) + "\""},
      {{"disk.dat", "t.csv", "-1"}, "at: PASS must be a whole number from 0 to"},
  };
  for (const refusal& r : refusals) {
    strings args = {"at"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    outcome got = run(args, {}, ORVANT_GEN);
    EXPECT_EQ(got.status, 2) << r.args[2];
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.rfind("orvant-gen: " + r.err, 0), 0u) << got.err;
  }
  // The whole blocks before the torn one are still there.
  outcome kept = run({"at", "disk.dat", "torn.csv", before}, {}, ORVANT_GEN);
  EXPECT_EQ(kept.status, 0) << kept.err;
}

// A block that cannot be written (the file size limit met in mid-run) fails the run, status 1,
// said once on standard error; the part of it written is cut off again, and the end state is
// saved all the same.
TEST_F(Track, ALostBlockFailsTheRunWithTheStateSaved) {
  launch l({"disk.dat", "xy", "end.dat"}, dir);
  l.env = {"ORVANT_TRACK=t.csv", "ORVANT_TRACK_EVERY=50"};
  l.fsize = 40000;
  outcome o = ::run(l);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.rfind("orvant-c: the track t.csv lost a block: File too large\n", 0), 0u)
      << o.err;
  EXPECT_NE(o.out.find("data saved to file end.dat"), std::string::npos) << o.out;
  const std::vector<block> b = blocks(slurp(dir / "t.csv"));
  EXPECT_GE(b.size(), 2u);
}

// A killed run leaves whole blocks but perhaps the last, from pass 0's on under the track's
// name; orvant-gen at takes the last whole one, and a torn one after it is left out.
TEST_F(Track, AKilledRunLeavesWholeBlocks) {
  spit(dir / "two.dat", "5000 1000000000 60\n0 0 0 1e15 2 0 0 0\n1e6 0 0 3e12 1.5 0 0.5 0");
  launch l({"two.dat", "xy"}, dir);
  l.env = {"ORVANT_TRACK=t.csv", "ORVANT_TRACK_EVERY=7", "ORVANT_PACE=20000"};
  child c = start(l);
  for (int k = 0; k < 200 && !fs::exists(dir / "t.csv"); ++k) drain(c, 10);
  ASSERT_TRUE(fs::exists(dir / "t.csv")) << "no track under its name while the run goes";
  drain(c, 300);
  kill(c.pid, SIGKILL);
  outcome o = finish(c);
  EXPECT_EQ(o.status, 128 + SIGKILL);
  std::string csv = slurp(dir / "t.csv");
  csv.resize(csv.rfind('\n') + 1);  // a torn last row left out
  const std::vector<block> b = blocks(csv);
  ASSERT_GE(b.size(), 3u);
  for (size_t k = 0; k < b.size(); ++k) EXPECT_EQ(b[k].pass, 7 * (long)k);
  const std::string whole = std::to_string(b[b.size() - 2].pass);
  outcome at = run({"at", "two.dat", "t.csv", whole, "-o", "at.dat"}, {}, ORVANT_GEN);
  EXPECT_EQ(at.status, 0) << at.err;
}

// The default spacing: about 1000 blocks for a few bodies, at most 50,000 rows for many.
TEST_F(Track, DefaultSpacing) {
  struct run_of {
    strings gen;
    size_t fewest, most;  // blocks
  } runs[] = {
      {{"eight", "-o", "s.dat"}, 950, 1002},
      {{"cluster", "300", "--days", "12", "-o", "s.dat"}, 140, 168},
  };
  for (const run_of& r : runs) {
    outcome made = run(r.gen, {}, ORVANT_GEN);
    ASSERT_EQ(made.status, 0) << made.err;
    outcome o = run({"s.dat", "xy"}, {"ORVANT_TRACK=t.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<block> b = blocks(slurp(dir / "t.csv"));
    size_t rows = 0;
    for (const block& k : b) rows += k.rows.size();
    EXPECT_GE(b.size(), r.fewest) << r.gen[0];
    EXPECT_LE(b.size(), r.most) << r.gen[0];
    EXPECT_LE(rows, 50000u) << r.gen[0];
  }
}

// info --csv: a header and a row per file, the row of a file the same in any table; a name
// with a comma or a quote quoted with the quote doubled.
TEST_F(Track, InfoTableQuotesNames) {
  fs::copy_file(dir / "disk.dat", dir / "a,\"b\".dat");
  outcome both = run({"info", "--csv", "disk.dat", "a,\"b\".dat"}, {}, ORVANT_GEN);
  ASSERT_EQ(both.status, 0) << both.err;
  outcome one = run({"info", "--csv", "disk.dat"}, {}, ORVANT_GEN);
  const std::string head =
      "file,bodies,mass_kg,kinetic_J,potential_J,total_J,px,py,pz,Lx,Ly,Lz,cx,cy,cz,days_to_go\n";
  ASSERT_EQ(one.out.rfind(head, 0), 0u) << one.out;
  const std::string row = one.out.substr(head.size());
  EXPECT_EQ(both.out, head + row + "\"a,\"\"b\"\".dat\"" + row.substr(row.find(',')));
  outcome none = run({"info", "--csv", "missing.dat"}, {}, ORVANT_GEN);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
}

// An ensemble of 4 seeds of a small cluster run through GNU parallel, two at a time, each
// writing its end state (in exact digits), log and track; info --csv gathers the end states into a table of 4
// rows, each that of its own file, and its figures those of the file's info and of its run's
// last log row.
TEST_F(Track, EnsembleThroughParallel) {
  if (system("parallel --version >/dev/null 2>&1") != 0) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0') FAIL() << "no GNU parallel (Debian's parallel)";
    GTEST_SKIP() << "no GNU parallel (Debian's parallel)";
  }
  const std::string gen = ORVANT_GEN, bin = ORVANT_BIN;
  const std::string script =
      "parallel --will-cite -j 2 --halt now,fail=1 '" + gen + " cluster 20 --seed {} -o start-{}.dat && "
      "ORVANT_EXACT=1 ORVANT_LOG=log-{}.csv ORVANT_TRACK=track-{}.csv " + bin +
      " start-{}.dat xy end-{}.dat > report-{}.txt' ::: 1 2 3 4 && " + gen +
      " info --csv end-*.dat > table.csv";
  outcome o = run({"-c", script}, {"HOME=" + dir.string(), "TMPDIR=" + dir.string()}, "/bin/sh");
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream table(slurp(dir / "table.csv"));
  std::string line;
  std::getline(table, line);
  EXPECT_EQ(line.rfind("file,bodies,", 0), 0u);
  int n = 0;
  for (; std::getline(table, line); ++n) {
    const std::string file = line.substr(0, line.find(','));
    EXPECT_EQ(file, "end-" + std::to_string(n + 1) + ".dat");
    outcome one = run({"info", "--csv", file}, {}, ORVANT_GEN);
    EXPECT_EQ(one.out.substr(one.out.find('\n') + 1), line + "\n");
    // The figures of the log's last row: from kinetic_J to cz, the same text.
    const std::string log = slurp(dir / ("log-" + std::to_string(n + 1) + ".csv"));
    std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    last.pop_back();
    std::vector<std::string> lf, tf;
    std::string cell;
    for (std::istringstream c(last); std::getline(c, cell, ',');) lf.push_back(cell);
    for (std::istringstream c(line); std::getline(c, cell, ',');) tf.push_back(cell);
    ASSERT_EQ(lf.size(), 16u);
    ASSERT_EQ(tf.size(), 16u);
    EXPECT_EQ(tf[1], lf[2]) << "bodies";
    for (int k = 0; k < 3; ++k) EXPECT_EQ(tf[3 + k], lf[3 + k]) << file << " energy " << k;
    for (int k = 0; k < 9; ++k) EXPECT_EQ(tf[6 + k], lf[7 + k]) << file << " column " << 7 + k;
    // orvant-gen info's own figures, to its seven digits.
    outcome info = run({"info", file}, {}, ORVANT_GEN);
    char mass[64];
    std::snprintf(mass, sizeof mass, "%.7Lg kg", std::strtold(tf[2].c_str(), nullptr));
    EXPECT_NE(info.out.find(std::string("total mass         ") + mass), std::string::npos)
        << info.out;
    EXPECT_TRUE(fs::exists(dir / ("track-" + std::to_string(n + 1) + ".csv")));
  }
  EXPECT_EQ(n, 4);
}

}  // namespace
