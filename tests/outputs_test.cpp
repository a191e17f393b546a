// The files a run names, checked before its first pass by what they are, not by their text:
// outputs that would overwrite the input or each other, standard output and error named as an
// output, FIFOs with and without a reader, and /dev/tty without a controlling terminal, on the
// built orvant-c.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/files.h"
#include "tests/run.h"

namespace {

namespace fs = std::filesystem;

// One body for 100000 days at an hour a step, 2.4 million passes: a run refused before its
// first pass ends at once, one that is not takes seconds.
const std::string longrun = "1000 100000 3600\n0 0 0 1e15 2 1 0 0";
const std::string shortrun = "1000 1 3600\n0 0 0 1e15 2 1 0 0";
const std::string previous = "a file of the user's\n";

class Outputs : public scratch {
 protected:
  Outputs() : scratch("outputs") {}

  void put(const std::string& name, const std::string& bytes) { spit(dir / name, bytes); }
  std::string get(const std::string& name) { return slurp(dir / name); }

  // orvant-c STATEFILE xy [OUTFILE] with the settings `env`.
  launch runof(const std::string& in, const std::string& out, const strings& env) {
    strings args = {in, "xy"};
    if (!out.empty()) args.push_back(out);
    launch l(args, dir);
    l.env = env;
    return l;
  }
};

// Each of the run's files, in the order they are checked: the input and OUTFILE on the
// command line, the others by their variables.
const char* const slots[] = {"STATEFILE", "OUTFILE", "ORVANT_SNAPSHOT", "ORVANT_LOG",
                             "ORVANT_TRACK", "ORVANT_MOVIE"};
constexpr int nslots = sizeof slots / sizeof slots[0];

// Every pair of the run's files on one file, but the end state on the input, named directly,
// through a symbolic link and through a hard link: refused before the first pass, status 1,
// the two settings and the paths named, nothing written or changed. Two outputs on a file not
// made yet, directly or through a dangling link, alike.
TEST_F(Outputs, NoOutputOnTheInputOrOnAnother) {
  enum way { direct, symbolic, hard, fresh, dangling };
  const char* ways[] = {"directly", "through a symbolic link", "through a hard link",
                        "on a new file", "through a dangling link"};
  const std::string input = "in.dat";
  for (int a = 0; a < nslots; ++a) {
    for (int b = a + 1; b < nslots; ++b) {
      if (a == 0 && b == 1) continue;  // the end state may replace the input
      for (way w : {direct, symbolic, hard, fresh, dangling}) {
        if (a == 0 && (w == fresh || w == dangling)) continue;  // the input exists
        SCOPED_TRACE(std::string(slots[a]) + " and " + slots[b] + " " + ways[w]);
        fs::remove_all(dir);
        fs::create_directory(dir);
        put(input, longrun);
        // The file both name: the input itself, or a file of the user's, or none yet.
        const std::string file = a == 0 ? input : "shared";
        if (w != fresh && w != dangling && a != 0) put(file, previous);
        std::string second = file;
        if (w == symbolic || w == dangling) fs::create_symlink(file, dir / "link");
        if (w == symbolic || w == dangling) second = "link";
        if (w == hard) fs::create_hard_link(dir / file, dir / "hard"), second = "hard";
        const strings before = listing(dir);

        std::string out, warned;
        strings env;
        auto name = [&](int k, const std::string& path) {
          if (k == 1) out = path;
          else if (k > 1) env.push_back(std::string(slots[k]) + "=" + path);
          // A movie's name that does not say GIF is warned of before the refusal.
          if (std::string(slots[k]) == "ORVANT_MOVIE")
            warned = "orvant-c: ORVANT_MOVIE: " + path + " is written as a GIF animation whatever "
                     "its name\n";
        };
        if (a != 0) name(a, file);
        name(b, second);
        outcome o = ::run(runof(input, out, env), 10);

        const std::string message =
            second == file
                ? std::string(slots[b]) + " and " + slots[a] + " both name " + file
                : std::string(slots[b]) + " " + second + " and " + slots[a] + " " + file +
                      " are one file";
        const std::string why = a == 0 ? ": an output may not be written over the input"
                                       : ": each output needs a file of its own";
        EXPECT_EQ(o.status, 1);
        EXPECT_LT(o.seconds, 1.0) << "the run began";
        EXPECT_EQ(o.out, banner() + "\n " + message + why + "\n");
        EXPECT_EQ(o.err, warned + "orvant-c: " + message + why + "\n");
        EXPECT_EQ(listing(dir), before);
        EXPECT_EQ(get(input), longrun);
        if (a != 0 && w != fresh && w != dangling) {
          EXPECT_EQ(get(file), previous);
        }
      }
    }
  }
}

// The end state may replace the input it was loaded from, named directly, through a symbolic
// link or a hard link; /dev/null may be every output at once, standard output too.
TEST_F(Outputs, EndStateOnTheInputAndDevNullEverywhere) {
  put("ref.dat", shortrun);
  outcome ref = ::run(runof("ref.dat", "ref-end.dat", {}));
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::string end = get("ref-end.dat");
  for (const char* how : {"in.dat", "link", "hard"}) {
    SCOPED_TRACE(how);
    fs::remove_all(dir);
    fs::create_directory(dir);
    put("in.dat", shortrun);
    fs::create_symlink("in.dat", dir / "link");
    fs::create_hard_link(dir / "in.dat", dir / "hard");
    outcome o = ::run(runof("in.dat", how, {}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(fs::canonical(dir / how)), end);
  }
  for (const char* stdout_to : {"", "/dev/null"}) {
    launch l = runof("in.dat", "/dev/null",
                     {"ORVANT_LOG=/dev/null", "ORVANT_MOVIE=/dev/null",
                      "ORVANT_SNAPSHOT=/dev/null", "ORVANT_TRACK=/dev/null"});
    put("in.dat", shortrun);
    l.outfile = stdout_to;
    outcome o = ::run(l);
    EXPECT_EQ(o.status, 0) << stdout_to << ": " << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(get("in.dat"), shortrun);
  }
}

// Standard output and standard error are no outputs, as a file, a pipe or a terminal, named
// by /dev/stdout, /dev/stderr, /proc/self/fd/N or the file's own name: refused before the
// first pass with status 1, saying which stream it is; a pipe is named as the pipe it is.
// Nothing is replaced: a file that is standard output holds the banner and the refusal.
TEST_F(Outputs, StandardStreamsAreNoOutputs) {
  enum kind { file, pipe, terminal };
  struct streamcase {
    std::string path;
    bool out;  // standard output, else standard error
  };
  for (kind k : {file, pipe, terminal}) {
    std::vector<streamcase> cases = {{"/dev/stdout", true},
                                     {"/proc/self/fd/1", true},
                                     {"/dev/stderr", false},
                                     {"/proc/self/fd/2", false}};
    if (k == file) cases.push_back({"report.txt", true}), cases.push_back({"same", true});
    if (k == terminal) cases.push_back({"/dev/tty", true});
    for (const streamcase& c : cases) {
      for (const char* setting : {"OUTFILE", "ORVANT_LOG"}) {
        SCOPED_TRACE(std::string(setting) + "=" + c.path + " with standard output a " +
                     (k == file ? "file" : k == pipe ? "pipe" : "terminal"));
        fs::remove_all(dir);
        fs::create_directory(dir);
        put("in.dat", longrun);
        fs::create_symlink("report.txt", dir / "same");
        const bool isout = std::string(setting) == "OUTFILE";
        launch l = runof("in.dat", isout ? c.path : "",
                         isout ? strings{} : strings{"ORVANT_LOG=" + c.path});
        std::unique_ptr<pty> t;
        if (k == file) {
          put("report.txt", "");
          l.outfile = (dir / "report.txt").string();
        }
        if (k == terminal) {
          t = std::make_unique<pty>();
          l.tty = t->name;
        }
        child ch = start(l, t ? t->master : -1);
        outcome o = finish(ch, 10);
        const std::string said = k == file ? get("report.txt") : o.out;
        const std::string head = std::string(setting) + " " + c.path + " is the program's " +
                                 (c.out ? "standard output" : "standard error");
        const std::string tail =
            c.out ? ", where the report goes\n" : ", where its messages go\n";
        EXPECT_EQ(o.status, 1);
        EXPECT_LT(o.seconds, 1.0) << "the run began";
        if (k == terminal) {
          EXPECT_NE(said.find(head), std::string::npos) << said;
        } else {
          EXPECT_EQ(said.rfind(banner() + "\n " + head, 0), 0u) << said;
          EXPECT_EQ(said.substr(said.size() - tail.size()), tail) << said;
        }
        if (k == pipe && c.out) {
          EXPECT_NE(said.find(" (pipe:["), std::string::npos) << said;
          EXPECT_EQ(said.find("/proc/self/fd/1)"), std::string::npos) << said;
        }
        EXPECT_EQ(get("in.dat"), longrun);
        strings left = {"in.dat", "same"};
        if (k == file) left = {"in.dat", "report.txt", "same"};
        EXPECT_EQ(listing(dir), left);
      }
    }
  }
}

// A FIFO that no process reads never holds the run: the log's and the movie's are refused
// before the first pass; the end state's and the snapshot's are found at the save, which
// fails at once (the end state rescued). With a reader, the rows and the state go down the
// FIFO; a reader that never reads holds the program at its write, where a second signal ends
// it at once.
TEST_F(Outputs, FifosNeverHoldTheRun) {
  struct fifocase {
    const char* setting;
    std::string out;  // standard output after the banner, "" for the whole report
    std::string err;
  };
  const std::string why = "the FIFO f has no reader: No such device or address";
  const fifocase cases[] = {
      {"ORVANT_LOG", "", "orvant-c: cannot write the log f: " + why + "\n"},
      {"ORVANT_TRACK", "", "orvant-c: cannot write the track f: " + why + "\n"},
      {"ORVANT_MOVIE", "", "orvant-c: cannot write the movie f: " + why + "\n"},
      {"ORVANT_SNAPSHOT", "\n snapshot: unable to write f: " + why + "\n",
       "orvant-c: snapshot: unable to write f: " + why + "\n"},
      {"OUTFILE", "\n wd=NULL\n unable to open file f\n",
       "orvant-c: unable to open file f for writing: " + why +
           "\norvant-c: the end state is rescued, in exact digits, to "},
  };
  for (const fifocase& c : cases) {
    SCOPED_TRACE(c.setting);
    fs::remove_all(dir);
    fs::create_directory(dir);
    put("in.dat", shortrun);
    ASSERT_EQ(mkfifo((dir / "f").c_str(), 0644), 0);
    const bool isout = std::string(c.setting) == "OUTFILE";
    launch l = runof("in.dat", isout ? "f" : "",
                     isout ? strings{} : strings{std::string(c.setting) + "=f"});
    l.env.push_back("TMPDIR=" + dir.string());
    outcome o = ::run(l, 10);
    EXPECT_FALSE(o.timedout);
    EXPECT_EQ(o.status, 1);
    const bool before = c.out.empty();
    if (before) {
      EXPECT_EQ(o.out, banner());
    } else {
      EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
    }
    EXPECT_EQ(o.err.substr(0, c.err.size()), c.err);
    strings left = {"f", "in.dat"};
    if (isout) {
      // f, f.rescued-PID.dat, in.dat
      ASSERT_EQ(listing(dir).size(), 3u);
      const std::string rescued = listing(dir)[1];
      EXPECT_EQ(o.err, c.err + (dir / rescued).string() + "\n");
      // 25 passes at 1 m/s for an hour each.
      EXPECT_EQ(get(rescued), "1000 -0.041666668 3600\n90000 0 0 1e+15 2 1 0 0") << rescued;
      left.insert(left.begin() + 1, rescued);
    }
    EXPECT_EQ(listing(dir), left);
  }

  // An endless run ended as timeout ends it (its signals at once): the save into a FIFO that
  // no process reads fails at once.
  put("in.dat", longrun);
  launch endless = runof("in.dat", "f", {"TMPDIR=" + dir.string()});
  child ch = start(endless);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(ch.pid, SIGTERM);
  kill(ch.pid, SIGTERM);
  outcome o = finish(ch, 10);
  EXPECT_FALSE(o.timedout);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(why), std::string::npos) << o.err;

  // A reader: the log's rows and the end state go down the FIFO.
  for (const char* setting : {"ORVANT_LOG", "OUTFILE"}) {
    SCOPED_TRACE(std::string(setting) + " with a reader");
    const bool isout = std::string(setting) == "OUTFILE";
    put("in.dat", shortrun);
    int rd = open((dir / "f").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    launch l = runof("in.dat", isout ? "f" : "",
                     isout ? strings{} : strings{"ORVANT_LOG=f", "ORVANT_LOG_EVERY=1"});
    o = ::run(l, 10);
    EXPECT_EQ(o.status, 0) << o.err;
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(rd, buf, sizeof buf)) > 0;) got.append(buf, (size_t)n);
    close(rd);
    // One day at an hour a step: 25 passes, a row each after the header.
    if (isout) {
      EXPECT_EQ(got.rfind("1000.000000 -0.041667 3600.000000\n", 0), 0u) << got;
    } else {
      EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1 + 26) << got;
    }
  }

  // A reader that never reads: the program waits at the log's row; the first signal asks for
  // the end, the second ends the program at once.
  int rd = open((dir / "f").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  put("in.dat", longrun);
  child held = start(runof("in.dat", "", {"ORVANT_LOG=f", "ORVANT_LOG_EVERY=1"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(held.pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(held.pid, SIGTERM);
  o = finish(held, 10);
  close(rd);
  EXPECT_FALSE(o.timedout);
  EXPECT_EQ(o.status, 128 + SIGTERM);
}

// Without a controlling terminal, /dev/tty is refused before the first pass for every output.
TEST_F(Outputs, DevTtyWithoutATerminal) {
  const std::string why = "no controlling terminal to open as /dev/tty: No such device or address";
  struct ttycase {
    const char* setting;
    std::string out, err;
  };
  const ttycase cases[] = {
      {"OUTFILE", "\n wd=NULL\n unable to open file /dev/tty\n",
       "orvant-c: unable to open file /dev/tty for writing: " + why + "\n"},
      {"ORVANT_SNAPSHOT", "\n snapshot: unable to write /dev/tty: " + why + "\n",
       "orvant-c: snapshot: unable to write /dev/tty: " + why + "\n"},
      {"ORVANT_LOG", "", "orvant-c: cannot write the log /dev/tty: " + why + "\n"},
      {"ORVANT_TRACK", "", "orvant-c: cannot write the track /dev/tty: " + why + "\n"},
      {"ORVANT_MOVIE", "", "orvant-c: cannot write the movie /dev/tty: " + why + "\n"},
  };
  put("in.dat", longrun);
  for (const ttycase& c : cases) {
    SCOPED_TRACE(c.setting);
    const bool isout = std::string(c.setting) == "OUTFILE";
    launch l = runof("in.dat", isout ? "/dev/tty" : "",
                     isout ? strings{} : strings{std::string(c.setting) + "=/dev/tty"});
    l.detached = true;
    outcome o = ::run(l, 10);
    EXPECT_EQ(o.status, 1);
    EXPECT_LT(o.seconds, 1.0) << "the run began";
    EXPECT_EQ(o.out, banner() + c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(listing(dir), strings{"in.dat"});
  }
}

}  // namespace
