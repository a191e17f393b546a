// Faults a run must survive and limits the reader must hold, shown on the built orvant-c:
// saves that fail on a full or read-only filesystem or in a folder the user may not write,
// states that would not load again, lost standard output and snapshots, saves killed while
// they write, the owner of a replaced file, the reason of each open failure, messages that
// must reach a terminal, a file that shrinks while read, SIGINT, SIGTERM and SIGHUP in the
// middle of a long run on each screen (the saved state goes on to the very end state of one
// uninterrupted run), a full table, and 100 MB inputs.
//
// Some cases need privileges or tools: a private mount namespace (tmpfs, read-only bind
// mount), switching to the user nobody, Xvfb for the window. Where they are missing the case
// is skipped with a message, except under CI (environment variable CI set), which runs as root
// with Xvfb installed: there a missing privilege or tool is a failure.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bodies/table.h"
#include "tests/files.h"
#include "tests/run.h"

using namespace bodies;

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

bool underci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// What CI is expected to provide fails there when missing, and is skipped elsewhere.
#define NEEDED_BY_CI(why)                                                   \
  do {                                                                      \
    if (underci()) FAIL() << (why) << " (CI is expected to provide this)"; \
    GTEST_SKIP() << (why);                                                  \
  } while (0)

// The records of a state file without its header line.
std::string records(const std::string& file) {
  size_t nl = file.find('\n');
  return nl == std::string::npos ? "" : file.substr(nl);
}

// A fresh temporary directory, removed with everything in it (mounts first).
class Faults : public scratch {
 protected:
  strings mounts;

  Faults() : scratch("faults") {}

  // What the test mounted comes off first, so that removing the directory stays inside it.
  void TearDown() override {
    for (auto m = mounts.rbegin(); m != mounts.rend(); ++m) umount2(m->c_str(), MNT_DETACH);
    scratch::TearDown();
  }

  fs::path sub(const std::string& name) {
    fs::path p = dir / name;
    fs::create_directories(p);
    return p;
  }

  // Mounts are made in a mount namespace of this test's own, private, so that nothing
  // shows outside it and all of it goes with the process. "" when that is not allowed here.
  static std::string privatemounts() {
    static const std::string why = [] {
      if (unshare(CLONE_NEWNS) != 0)
        return std::string("no private mount namespace: ") + std::strerror(errno);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
      return std::string();
    }();
    return why;
  }

  // "" on success, else why not.
  std::string mountat(const fs::path& where, const char* type, unsigned long flags,
                      const char* options, const char* source) {
    std::string why = privatemounts();
    if (!why.empty()) return why;
    if (mount(source, where.c_str(), type, flags, options) != 0)
      return std::string("mount: ") + std::strerror(errno);
    mounts.push_back(where);
    return "";
  }
};

// The output of a run whose save failed, from that of the same run saved: the failure's
// message in place of " Saving...done", and no "data saved" line.
std::string unsaved(const std::string& saved, const std::string& name, const std::string& why) {
  std::string out = replaced(saved, "\n Saving...done\n", why);
  return replaced(out, "\n data saved to file " + name + "\n", "");
}

// What standard error says of a state file whose run length is used up: no pass will run.
std::string usedup(const std::string& name) {
  return "orvant-c: " + name + " has no run length left: nothing is left to run (orvant-gen "
         "extend FILE DAYS gives it more)\n";
}

const std::string norescue = "orvant-c: the end state could not be rescued to a file either\n";

std::string cannotopen(const std::string& name) {
  return "\n wd=NULL\n unable to open file " + name + "\n";
}

std::string cannotwrite(const std::string& name, const char* reason) {
  return "\n Saving...failed\n unable to write file " + name + ": " + reason +
         "; nothing was saved\n";
}

// A hundred bodies under gravity, two passes: an end state of more than 8 KiB from an input
// of less than 4 KiB.
std::string hundred() {
  std::string s = "1000 0.015625 1350";
  char line[128];
  for (int i = 0; i < 100; ++i) {
    std::snprintf(line, sizeof line, "\n%de7 %de7 0 1e%d 3 0 10 0", i, 2 * (i % 3), 18 + i % 5);
    s += line;
  }
  return s;
}

// ---- saves that fail ----------------------------------------------------------------------

// The rescue file a run named on standard error after `lead`, or "" when there is none.
std::string rescuename(const std::string& err, const std::string& lead) {
  const std::string said = "orvant-c: the end state is rescued, in exact digits, to ";
  if (err.compare(0, lead.size(), lead) != 0) return "";
  size_t at = err.find(said, lead.size());
  if (at != lead.size() || err.back() != '\n') return "";
  return err.substr(at + said.size(), err.size() - at - said.size() - 1);
}

// A rescue file holds the end state the report shows: loaded again with its run length set to
// -1, so that no pass runs, its bodies are reported alike.
void rescuematches(const std::string& rescue, const std::string& report) {
  ASSERT_FALSE(rescue.empty());
  std::string text = slurp(rescue);
  size_t first = text.find(' '), second = text.find(' ', first + 1);
  ASSERT_NE(second, std::string::npos) << text;
  spit(rescue + ".norun", text.substr(0, first) + " -1" + text.substr(second));
  launch l({rescue + ".norun", "xy"}, fs::path(rescue).parent_path());
  outcome again = run(l);
  EXPECT_EQ(again.status, 0) << again.out;
  fs::remove(rescue + ".norun");
  EXPECT_NE(bodylines(report), "(no body lines)");
  EXPECT_EQ(bodylines(again.out), bodylines(report));
}

// Output and input the same file on a filesystem too small for the end state: the save fails
// with no space left, and the file loaded is there as it was. With one page free the new file
// takes its first 4 KiB and fails half-way; with none its first write fails. The end state
// goes to a rescue file in the temporary directory, as there is no room beside the output.
TEST_F(Faults, SaveOnAFullFilesystemKeepsTheInput) {
  const std::string input = hundred();
  const strings args = {"in.dat", "xy", "in.dat", "end of run"};
  fs::path ref = sub("ref");
  spit(ref / "in.dat", input);
  outcome saved = run({args, ref});
  ASSERT_EQ(saved.status, 0) << saved.out;
  const size_t endsize = fs::file_size(ref / "in.dat");
  ASSERT_GT(endsize, 8192u);

  const long page = sysconf(_SC_PAGESIZE);
  for (int freepages : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << freepages << " page(s) free");
    fs::path fsdir = sub("fs" + std::to_string(freepages));
    std::string why = mountat(fsdir, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755",
                              "orvant-faults");
    if (!why.empty()) NEEDED_BY_CI("cannot mount a small tmpfs: " + why);
    spit(fsdir / "in.dat", input);
    // Fill the rest, then give back exactly the pages wanted free.
    int fd = open((fsdir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(page, 'f');
    off_t size = 0;
    while (write(fd, block.data(), block.size()) == (ssize_t)block.size()) size += page;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(ftruncate(fd, size - freepages * page), 0);
    close(fd);
    auto freebytes = [&] {
      struct statvfs v;
      EXPECT_EQ(statvfs(fsdir.c_str(), &v), 0);
      return (long)(v.f_bavail * v.f_frsize);
    };
    ASSERT_EQ(freebytes(), freepages * page);
    ASSERT_GT((long)endsize, freebytes() + page);

    fs::path tmp = sub("tmp" + std::to_string(freepages));
    launch l = {args, fsdir};
    l.env = {"TMPDIR=" + tmp.string()};
    outcome o = run(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, unsaved(saved.out, "in.dat", cannotwrite("in.dat", "No space left on device")));
    const std::string rescue =
        rescuename(o.err, "orvant-c: unable to write file in.dat: No space left on device; "
                          "nothing was saved\n");
    EXPECT_EQ(fs::path(rescue).parent_path(), tmp) << o.err;
    EXPECT_EQ(listing(tmp).size(), 1u);
    rescuematches(rescue, o.out);
    EXPECT_EQ(slurp(fsdir / "in.dat"), input);
    EXPECT_EQ(listing(fsdir), (strings{"filler", "in.dat"}));  // no temporary file left
    EXPECT_EQ(freebytes(), freepages * page);                 // nor any space it took
  }
}

// The output's directory removed during the run: the save fails at the end all the same, and
// the end state goes to a rescue file in the temporary directory, in exact digits.
TEST_F(Faults, SaveIntoADirectoryRemovedDuringTheRunIsRescued) {
  fs::path where = sub("run");
  fs::path tmp = sub("tmp");
  sub("run/out");
  spit(where / "in.dat", replaced(example("two.dat"), "5000 2 60", "5000 1000 60"));
  launch l = {{"in.dat", "xy", "out/end.dat"}, where};
  l.keys = true;
  l.env = {"TMPDIR=" + tmp.string()};
  child ch = start(l);
  while (ch.got.find("PRE-VERSION") == std::string::npos && drain(ch, 20)) {
  }
  fs::remove(where / "out");
  EXPECT_EQ(write(ch.in, "e", 1), 1);
  outcome o = finish(ch);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find(" xy out/end.dat \n" + cannotopen("out/end.dat") + "\nr=1\n"),
            std::string::npos)
      << o.out;
  const std::string rescue =
      rescuename(o.err, "orvant-c: unable to open file out/end.dat for writing: cannot create a "
                        "file in directory out: No such file or directory\n");
  EXPECT_EQ(fs::path(rescue).parent_path(), tmp) << o.err;
  EXPECT_EQ(fs::path(rescue).filename().string().rfind("end.dat.rescued-", 0), 0u) << rescue;
  rescuematches(rescue, o.out);
  EXPECT_EQ(listing(where), strings{"in.dat"});
}

// A folder the run may not write to: the file cannot be replaced there, nor a new one made.
// Found before the first pass: the message says so, nothing runs, nothing is left behind.
TEST_F(Faults, SaveInAFolderThatCannotBeWritten) {
  const std::string input = hundred();
  struct savecase {
    const char* what;
    const char* output;
    bool readonly;  // a read-only bind mount, else a folder of mode 0555 the run does not own
    const char* err;  // the reason on standard error
  };
  const savecase cases[] = {
      {"the input itself, folder not writable", "in.dat", false,
       "orvant-c: cannot create a file in directory .: Permission denied\n"},
      {"a new file, folder not writable", "new.dat", false,
       "orvant-c: cannot create a file in directory .: Permission denied\n"},
      {"the input itself, read-only filesystem", "in.dat", true,
       "orvant-c: cannot write in.dat: Read-only file system\n"},
      {"a new file, read-only filesystem", "new.dat", true,
       "orvant-c: cannot create a file in directory .: Read-only file system\n"},
  };
  // The program is run from a copy that any user may run, in folders any user may enter.
  fs::permissions(dir, fs::perms(0755));
  const fs::path bin = dir / "orvant-c";
  fs::copy_file(ORVANT_BIN, bin);
  fs::permissions(bin, fs::perms(0755));
  const bool root = geteuid() == 0;
  for (const savecase& c : cases) {
    SCOPED_TRACE(c.what);
    const strings args = {"in.dat", "xy", c.output, "end of run"};
    fs::path ref = sub(std::string("ref-") + c.output);
    spit(ref / "in.dat", input);
    outcome saved = run({args, ref});
    ASSERT_EQ(saved.status, 0) << saved.out;

    fs::path locked = sub(std::string(c.readonly ? "ro-" : "locked-") + c.output);
    spit(locked / "in.dat", input);
    launch l = {args, locked};
    l.bin = bin;
    if (c.readonly) {
      std::string why = mountat(locked, nullptr, MS_BIND, nullptr, locked.c_str());
      if (why.empty())
        why = mountat(locked, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr, nullptr);
      if (!why.empty()) NEEDED_BY_CI("cannot make a read-only bind mount: " + why);
    } else {
      fs::permissions(locked, fs::perms(0555));
      if (root) {
        // The input stays writable by the run's user: only the folder is closed to it.
        ASSERT_EQ(chown((locked / "in.dat").c_str(), 65534, 65534), 0);
        l.nobody = true;
      } else if (access(locked.c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user may write a folder of mode 0555";
      }
    }
    outcome o = run(l);
    if (!c.readonly) fs::permissions(locked, fs::perms(0755));
    if (o.status == privexit && l.nobody) NEEDED_BY_CI("cannot switch to the user nobody");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, banner() + cannotopen(c.output));
    EXPECT_EQ(o.err, "orvant-c: unable to open file " + std::string(c.output) + " for writing: " +
                         std::string(c.err).substr(10));
    EXPECT_EQ(slurp(locked / "in.dat"), input);
    EXPECT_EQ(listing(locked), strings{"in.dat"});
  }
}

// The dynamic loader's own refusal under a memory limit: the program never started.
bool neverstarted(const outcome& o) {
  return o.status == 127 &&
         (o.err.find("error while loading shared libraries") != std::string::npos ||
          o.err.find("cannot allocate TLS data structures") != std::string::npos);
}

// Under a memory limit no failed allocation aborts: below what the run needs it is refused
// before the first pass (status 1, the reason on standard error), above it the end state is
// saved; in between a failed save is a failed save, with its report. Never a signal, at any
// limit from 16 to 48 MB in steps of 512 KB (below what the dynamic loader needs the program
// never starts); the same for orvant-gen from 2 to 12 MB.
TEST_F(Faults, MemoryLimitsNeverAbort) {
  if (sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
  std::string input = "1000 0.001 60";
  char line[200];
  for (int i = 0; i < 640; ++i) {
    std::snprintf(line, sizeof line, "\n%d.123456789 -%d.987654321 1e-3 1.2345678901234e%d 5.5 "
                                     "-0.000001 12345678.9 -98765.4321", 1000000 * (i + 1), i,
                  20 + i % 9);
    input += line;
  }
  spit(dir / "in.dat", input);
  outcome ref = run({{"in.dat", "xy", "ref.dat"}, dir});
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::string saved = slurp(dir / "ref.dat");
  int refused = 0, savedruns = 0;
  for (rlim_t kb = 16 << 10; kb <= 48 << 10; kb += 512) {
    SCOPED_TRACE(::testing::Message() << kb << " KB");
    fs::remove(dir / "out.dat");
    launch l = {{"in.dat", "xy", "out.dat"}, dir};
    l.env = {"ORVANT_THREADS=1"};
    l.memory = kb << 10;
    outcome o = run(l);
    if (neverstarted(o)) continue;  // too little even for the dynamic loader
    ASSERT_LT(o.status, 126) << o.err;
    if (o.status == 0) {
      ++savedruns;
      EXPECT_EQ(slurp(dir / "out.dat"), saved);
    } else {
      ++refused;
      EXPECT_EQ(o.status, 1);
      EXPECT_FALSE(o.err.empty());
      // Either nothing ran, or the report follows the failed save.
      if (o.out.find("\nr=639\n") != std::string::npos) {
        EXPECT_NE(o.out.find(" Saving...failed\n"), std::string::npos) << o.out;
      }
    }
  }
  std::printf("[ figures  ] memory limits from 16 to 48 MB: %d refused or failed, %d saved\n",
              refused, savedruns);
  EXPECT_GT(savedruns, 0);
  for (rlim_t kb = 2 << 10; kb <= 12 << 10; kb += 256) {
    SCOPED_TRACE(::testing::Message() << "orvant-gen at " << kb << " KB");
    launch l = {{"cluster", "640", "-o", "gen.dat"}, dir};
    l.bin = ORVANT_GEN;
    l.memory = kb << 10;
    outcome o = run(l);
    if (neverstarted(o)) continue;
    EXPECT_LE(o.status, 1) << o.err;
  }
}

// The same table with a movie at a frame a pass and at the default spacing, over 15 passes,
// and examples/cluster.dat on four threads at a frame a pass under a few limits: never a
// signal, and every run that starts saves its end state. The movie is there whole, or it was
// dropped for want of memory (said on standard error, status 1) and nothing is left of it.
TEST_F(Faults, MemoryLimitsNeverAbortWithAMovie) {
  if (sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
  std::string input = "1000 0.01 60";
  char line[200];
  for (int i = 0; i < 640; ++i) {
    std::snprintf(line, sizeof line, "\n%d.123456789 -%d.987654321 1e-3 1.2345678901234e%d 5.5 "
                                     "-0.000001 12345678.9 -98765.4321", 1000000 * (i + 1), i,
                  20 + i % 9);
    input += line;
  }
  spit(dir / "in.dat", input);
  spit(dir / "cluster.dat", example("cluster.dat"));
  struct limited {
    std::string input, threads, every;
    rlim_t kb;
  };
  std::vector<limited> table;
  for (const char* every : {"1", ""})
    for (rlim_t kb = 16 << 10; kb <= 48 << 10; kb += 512) table.push_back({"in.dat", "1", every, kb});
  for (const char* every : {"1", ""})
    for (rlim_t kb : {40000, 80000, 120000}) table.push_back({"cluster.dat", "4", every, kb});
  std::string saved, savedfor;
  int filmed = 0, dropped = 0, refused = 0;
  for (const limited& c : table) {
    SCOPED_TRACE(::testing::Message() << c.input << " at " << c.kb << " KB, a frame every "
                                      << (c.every.empty() ? "(default)" : c.every) << " passes");
    if (savedfor != c.input) {
      outcome ref = run({{c.input, "xy", "ref.dat"}, dir});
      ASSERT_EQ(ref.status, 0) << ref.err;
      saved = slurp(dir / "ref.dat"), savedfor = c.input;
    }
    fs::remove(dir / "out.dat");
    fs::remove(dir / "m.gif");
    launch l = {{c.input, "xy", "out.dat"}, dir};
    l.env = {"ORVANT_THREADS=" + c.threads, "ORVANT_MOVIE=m.gif"};
    if (!c.every.empty()) l.env.push_back("ORVANT_MOVIE_EVERY=" + c.every);
    l.memory = c.kb << 10;
    outcome o = run(l);
    if (neverstarted(o)) continue;
    ASSERT_LT(o.status, 126) << o.err;
    if (o.out.find("\nr=") == std::string::npos) {
      // Refused before the first pass, nothing written: too little memory to start, or to
      // open the movie's file and write its head.
      ++refused;
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(o.err == "orvant-c: not enough memory\n" ||
                  o.err == "orvant-c: cannot write the movie m.gif: Cannot allocate memory\n")
          << o.err;
      EXPECT_FALSE(fs::exists(dir / "out.dat"));
      continue;
    }
    EXPECT_NE(o.out.find("\n data saved to file out.dat\n"), std::string::npos) << o.out;
    EXPECT_EQ(slurp(dir / "out.dat"), saved);
    if (o.status == 0) {
      ++filmed;
      EXPECT_EQ(o.err, "");
      const std::string gif = slurp(dir / "m.gif");
      EXPECT_EQ(gif.substr(0, 6), "GIF89a");
      EXPECT_EQ(gif.back(), ';');
    } else {
      ++dropped;
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, "orvant-c: the movie m.gif is dropped: not enough memory\n");
      EXPECT_FALSE(fs::exists(dir / "m.gif"));
    }
    EXPECT_EQ(listing(dir).size(), 4u + (o.status == 0));  // no file of the movie's left
  }
  std::printf("[ figures  ] memory limits with a movie: %d refused, %d with the movie, %d with "
              "it dropped\n", refused, filmed, dropped);
  EXPECT_GT(filmed, 0);
}

// ---- whole rows of the log ----------------------------------------------------------------------

// The rows of a log as text, without the header: each must be whole (16 fields, a newline at
// its end), and the passes must go up; their passes in order.
std::vector<long> wholerows(const std::string& csv) {
  std::vector<long> passes;
  EXPECT_EQ(csv.compare(0, 5, "pass,"), 0);
  EXPECT_EQ(csv.back(), '\n') << "a torn last row: " << csv.substr(csv.size() - 60);
  std::istringstream in(csv);
  std::string row;
  std::getline(in, row);
  while (std::getline(in, row)) {
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 15) << row;
    const long pass = std::strtol(row.c_str(), nullptr, 10);
    if (!passes.empty()) {
      EXPECT_GT(pass, passes.back()) << row;
    }
    passes.push_back(pass);
  }
  return passes;
}

// two.dat run with `env` under a limit of 100 KB on the size of the files it writes: the run
// goes on to save its end state, that of the run without the limit, with status 1, and
// standard error begins with `lead`. What standard error says.
std::string run_under_file_limit(const fs::path& dir, const strings& env,
                                 const std::string& lead) {
  spit(dir / "two.dat", example("two.dat"));
  outcome ref = run({{"two.dat", "xy", "ref.dat"}, dir});
  EXPECT_EQ(ref.status, 0) << ref.err;
  launch l = {{"two.dat", "xy", "out.dat"}, dir};
  l.env = env;
  l.fsize = 100 << 10;
  outcome o = run(l);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(slurp(dir / "out.dat"), slurp(dir / "ref.dat"));
  EXPECT_EQ(o.err.substr(0, lead.size()), lead);
  return o.err;
}

// Under a limit on the file size a row that would go past it is taken back: the log ends in a
// whole row, the loss is said once with its reason (and how many rows in all), and the run
// goes on to save its end state, with status 1.
TEST_F(Faults, FileSizeLimitLeavesWholeRows) {
  const std::string lead = "orvant-c: the log x.csv lost a row: File too large\n";
  const std::string err =
      run_under_file_limit(dir, {"ORVANT_LOG=x.csv", "ORVANT_LOG_EVERY=1"}, lead);
  long lost = 0;
  EXPECT_EQ(std::sscanf(err.c_str() + std::min(lead.size(), err.size()),
                        "orvant-c: the log x.csv lost %ld rows in all\n", &lost), 1) << err;
  const std::string csv = slurp(dir / "x.csv");
  EXPECT_LE(csv.size(), 100u << 10);
  EXPECT_GT(csv.size(), (100u << 10) - 400);  // cut back no further than its last whole row
  const std::vector<long> passes = wholerows(csv);
  ASSERT_GT(passes.size(), 100u);
  EXPECT_EQ(passes.front(), 0);
  EXPECT_EQ((long)passes.size() + lost, 2882);  // every pass's row, written or lost
}

// The track under the same limit: whole blocks only (every tracked pass with a row of each
// body), the loss said once with its reason and counted at the end, the run saved, status 1.
TEST_F(Faults, FileSizeLimitLeavesWholeTrackBlocks) {
  run_under_file_limit(dir, {"ORVANT_TRACK=t.csv", "ORVANT_TRACK_EVERY=1"},
                       "orvant-c: the track t.csv lost a block: File too large\n");
  const std::string csv = slurp(dir / "t.csv");
  EXPECT_LE(csv.size(), 100u << 10);
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.back(), '\n');
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "pass,days,slot,body,x,y,z,vx,vy,vz,m,ro");
  std::map<long, int> rows;  // rows by pass
  while (std::getline(in, line)) {
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 11) << line;
    ++rows[std::atol(line.c_str())];
  }
  ASSERT_GT(rows.size(), 100u);
  EXPECT_EQ(rows.begin()->first, 0);
  for (const auto& [pass, n] : rows) EXPECT_EQ(n, 2) << "pass " << pass;
}

// A movie that meets the limit on the file size is dropped, said with the reason: the run
// goes on and saves, with status 1, and nothing is left of the movie.
TEST_F(Faults, FileSizeLimitDropsTheMovie) {
  spit(dir / "cluster.dat", example("cluster.dat"));
  outcome ref = run({{"cluster.dat", "xy", "out.dat"}, dir});
  ASSERT_EQ(ref.status, 0) << ref.err;
  fs::rename(dir / "out.dat", dir / "ref.dat");
  launch l = {{"cluster.dat", "xy", "out.dat"}, dir};
  l.env = {"ORVANT_MOVIE=m.gif"};
  l.fsize = 64 << 10;
  outcome o = run(l, 120);  // slow under the sanitizers
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "orvant-c: the movie m.gif is dropped: File too large\n");
  EXPECT_EQ(o.out, ref.out);
  EXPECT_EQ(slurp(dir / "out.dat"), slurp(dir / "ref.dat"));
  EXPECT_EQ(listing(dir), (strings{"cluster.dat", "out.dat", "ref.dat"}));
}

// A full file system: the rows that find no room are taken back whole, and once there is
// room again the log gets the rows from then on, to the last pass. On a tmpfs of 1 MB (the
// whole log takes 720 KB), where a row that crosses into a page that cannot be had is written
// in part.
TEST_F(Faults, FullFilesystemLeavesWholeRowsAndTakesThemAgain) {
  fs::path fsdir = sub("fs");
  std::string why = mountat(fsdir, "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755",
                            "orvant-faults");
  if (!why.empty()) NEEDED_BY_CI("cannot mount a small tmpfs: " + why);
  const long page = sysconf(_SC_PAGESIZE);
  int fd = open((fsdir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string block(page, 'f');
  off_t size = 0;
  while (write(fd, block.data(), block.size()) == (ssize_t)block.size()) size += page;
  ASSERT_EQ(errno, ENOSPC);
  ASSERT_EQ(ftruncate(fd, size - page), 0);  // one page free: the header and a few rows
  close(fd);
  spit(dir / "two.dat", example("two.dat"));
  const std::string log = (fsdir / "x.csv").string();
  launch l = {{"two.dat", "xy", "out.dat"}, dir};
  l.env = {"ORVANT_LOG=" + log, "ORVANT_LOG_EVERY=1", "ORVANT_PACE=1500"};
  child c = start(l);
  // Room again once the log has met the full file system.
  const std::string lead = "orvant-c: the log " + log + " lost a row: No space left on device\n";
  std::string err;
  for (int k = 0; k < 400 && err.find(lead) == std::string::npos; ++k) {
    drain(c, 10);
    char buf[4096];
    const ssize_t n = pread(fileno(c.err), buf, sizeof buf, 0);
    err.assign(buf, n > 0 ? (size_t)n : 0);
  }
  ASSERT_NE(err.find(lead), std::string::npos) << err;
  fs::remove(fsdir / "filler");
  outcome o = finish(c);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.err.substr(0, lead.size()), lead);
  EXPECT_NE(o.out.find("\n data saved to file out.dat\n"), std::string::npos);
  const std::vector<long> passes = wholerows(slurp(log));
  ASSERT_GT(passes.size(), 10u);
  EXPECT_EQ(passes.front(), 0);
  EXPECT_EQ(passes.back(), 2881) << o.err;
  // The rows of the full file system are missing, and only those: one gap, then every pass.
  long gaps = 0;
  for (size_t k = 1; k < passes.size(); ++k) gaps += passes[k] != passes[k - 1] + 1;
  EXPECT_EQ(gaps, 1);
  EXPECT_LT((long)passes.size(), 2882);
}

// ---- nothing lost at the edges ----------------------------------------------------------------

// The child has not ended yet (it is left to be waited for).
bool running(pid_t pid) {
  siginfo_t si = {};
  return waitid(P_PID, pid, &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == 0;
}

// A run that says "data saved" leaves a file that loads again; where no text of the state
// would load, the previous file stays, the report says which slot and field, and the status
// is 1. orvant-gen checks the state as it writes it.
TEST_F(Faults, EverySavedStateLoadsAgain) {
  const std::string previous = "previous end state";
  const std::string failed = ", so it would not load again; nothing was saved\n";
  struct unloadable {
    const char* what;
    std::string input, keys;
    std::string saved;  // a piece of the written file; empty: the save is refused
    std::string refusal;  // after "\n Saving...failed\n unable to save file e.dat: "
  };
  const unloadable cases[] = {
      {"a density that prints as zero", "5000 0.01 60\n0 0 0 1e15 1e-7 0 0 0", "",
       "\n0.000000 0.000000 0.000000 1000000000000000.000000 1e-07 0.000000 0.000000 0.000000",
       ""},
      {"a zoom doubled to infinity", example("two.dat"), std::string(116, '-') + "e", "",
       "the zoom inf is not finite"},
      {"a merged body beyond the radius rule", "5000 0.01 60\n0 0 0 1e42 1 0 0 0\n1 0 0 1e42 1 0 0 0",
       "", "", "slot 0: the mass 2e+42 over the density 1 is too large for the radius rule"},
  };
  for (const unloadable& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path where = sub(std::string("run-") + std::to_string(&c - cases));
    spit(where / "in.dat", c.input);
    spit(where / "e.dat", previous);
    launch l = {{"in.dat", "xy", "e.dat"}, where};
    l.keys = !c.keys.empty();
    child ch = start(l);
    if (l.keys) {
      EXPECT_EQ(write(ch.in, c.keys.data(), c.keys.size()), (ssize_t)c.keys.size());
      close(ch.in);
      ch.in = -1;
    }
    outcome o = finish(ch);
    if (c.refusal.empty()) {
      EXPECT_EQ(o.status, 0);
      EXPECT_NE(o.out.find("\n data saved to file e.dat\n"), std::string::npos) << o.out;
      EXPECT_NE(slurp(where / "e.dat").find(c.saved), std::string::npos) << slurp(where / "e.dat");
      outcome again = run({{"e.dat", "xy"}, where});
      EXPECT_EQ(again.status, 0) << again.out;
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.out.find("\n Saving...failed\n unable to save file e.dat: " + c.refusal +
                           failed + "\nr="),
                std::string::npos)
          << o.out;
      EXPECT_EQ(o.out.find("data saved"), std::string::npos);
      EXPECT_EQ(slurp(where / "e.dat"), previous);
    }
    EXPECT_EQ(o.err, c.refusal.empty() ? ""
                                       : "orvant-c: unable to save file e.dat: " + c.refusal +
                                             failed);
    EXPECT_EQ(listing(where), (strings{"e.dat", "in.dat"}));
  }

  // The generator: a density that prints as zero is written so that it loads; a step or zoom
  // whose six decimals are 0 is refused (status 2), as nothing of it is written.
  struct generated {
    strings args;
    int status;
  };
  const generated made[] = {
      {{"cluster", "10", "--density", "1e-7", "--radius", "1e12"}, 0},
      {{"cluster", "10", "--step", "1e-7"}, 2},
      {{"cluster", "10", "--zoom", "1e-7"}, 2},
  };
  for (const generated& g : made) {
    SCOPED_TRACE(::testing::PrintToString(g.args));
    launch l = {g.args, dir};
    l.bin = ORVANT_GEN;
    outcome o = run(l);
    EXPECT_EQ(o.status, g.status) << o.err;
    if (g.status != 0) {
      EXPECT_EQ(o.out, "");
      continue;
    }
    spit(dir / "made.dat", o.out);
    launch info = {{"info", "made.dat"}, dir};
    info.bin = ORVANT_GEN;
    EXPECT_EQ(run(info).status, 0);
  }
}

// Standard output that breaks or fills up costs that output, never the save; the run then
// ends with status 1 and says so on standard error. A snapshot path that cannot be written is
// refused before the first pass, status 1, nothing saved.
TEST_F(Faults, LostOutputOrSnapshotCostsNoSave) {
  fs::path ref = sub("ref");
  spit(ref / "in.dat", example("two.dat"));
  outcome whole = run({{"in.dat", "xy", "o.dat"}, ref});
  ASSERT_EQ(whole.status, 0);
  const std::string saved = slurp(ref / "o.dat");

  enum outkind { closedpipe, fulldevice, snapshotmissing };
  struct lostcase {
    const char* what;
    outkind kind;
    std::string err;  // standard error, or its beginning when it ends in "..."
  };
  const lostcase cases[] = {
      {"a pipe closed at once", closedpipe, "orvant-c: some of standard output was lost..."},
      {"a full device", fulldevice,
       "orvant-c: some of standard output was lost: No space left on device\n"},
      {"a snapshot into a missing folder", snapshotmissing,
       "orvant-c: snapshot: unable to write /missing/dir/x.png: cannot create a file in "
       "directory /missing/dir: No such file or directory\n"},
  };
  for (const lostcase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path where = sub(std::string("run-") + std::to_string(c.kind));
    spit(where / "in.dat", example("two.dat"));
    launch l = {{"in.dat", "xy", "o.dat"}, where};
    if (c.kind == fulldevice) l.outfile = "/dev/full";
    if (c.kind == snapshotmissing) l.env = {"ORVANT_SNAPSHOT=/missing/dir/x.png"};
    child ch = start(l);
    if (c.kind == closedpipe) {
      close(ch.out);
      ch.out = -1;
      ch.eof = true;
    }
    outcome o = finish(ch);
    EXPECT_EQ(o.status, 1);
    if (c.kind != snapshotmissing) {
      EXPECT_EQ(slurp(where / "o.dat"), saved);
    }
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(o.err.substr(0, c.err.size() - 3), c.err.substr(0, c.err.size() - 3));
    } else {
      EXPECT_EQ(o.err, c.err);
    }
    if (c.kind == snapshotmissing) {
      // Found before the first pass: the banner and the snapshot's failure, nothing saved.
      EXPECT_EQ(o.out, banner() + "\n snapshot: unable to write /missing/dir/x.png: cannot "
                                  "create a file in directory /missing/dir: No such file or "
                                  "directory\n");
      EXPECT_EQ(listing(where), strings{"in.dat"});
    }
  }

  // The generator's report and state alike.
  for (const strings& args : {strings{"info", "in.dat"}, strings{"cluster", "10"}}) {
    SCOPED_TRACE(args[0]);
    launch l = {args, ref};
    l.bin = ORVANT_GEN;
    l.outfile = "/dev/full";
    outcome o = run(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("No space left on device"), std::string::npos) << o.err;
  }
}

// A save killed with SIGKILL while it writes leaves nothing beside the target: the new file
// has no name until it is complete. Each trial's kill comes as soon as the program holds a
// file open in the folder that is neither its input nor a complete new file (seen in /proc),
// for a few seconds of trials.
TEST_F(Faults, KilledSavesLeaveNoTemporaryFile) {
  int probe = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "no O_TMPFILE here: " << std::strerror(errno);
  close(probe);
  std::string input = "1000 -1 3600";
  char line[200];
  for (int i = 0; i < 640; ++i) {
    std::snprintf(line, sizeof line, "\n%d.25 -%d.5 %de20 1e%d 2.5 0.%d -1 %de9", i, i, i,
                  20 + i % 10, i % 10, i);
    input += line;
  }
  fs::path ref = sub("ref");
  spit(ref / "in.dat", input);
  ASSERT_EQ(run({{"in.dat", "xy", "out.dat"}, ref}).status, 0);
  const std::string end = slurp(ref / "out.dat");
  const std::string previous = "previous end state";

  // OUTFILE a file that exists, then a dangling symbolic link to store/end.dat, which the save
  // makes beside the link's target and renames in like any new file.
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a file");
    fs::path where = sub(dangling ? "run-link" : "run");
    const std::string prefix = fs::canonical(where).string() + "/";
    const fs::path target = dangling ? where / "store" : where;
    spit(where / "in.dat", input);
    if (dangling) {
      fs::create_directory(where / "store");
      fs::create_symlink("store/end.dat", where / "out.dat");
    }
    const strings after = dangling ? strings{"end.dat"} : strings{"in.dat", "out.dat"};
    int caught = 0, trials = 0, between = 0;
    const auto until = clk::now() + std::chrono::seconds(sanitized ? 6 : 3);
    while (clk::now() < until && trials < 200) {
      ++trials;
      if (dangling)
        fs::remove(where / "store" / "end.dat");
      else
        spit(where / "out.dat", previous);
      child ch = start({{"in.dat", "xy", "out.dat"}, where});
      const std::string fds = "/proc/" + std::to_string(ch.pid) + "/fd";
      bool killed = false;
      while (!killed && running(ch.pid)) {
        drain(ch, 0);  // the report must not wait on a full pipe
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec)) {
          std::string to = fs::read_symlink(e.path(), ec).string();
          if (ec || to.rfind(prefix, 0) != 0 || to == prefix + "in.dat" ||
              to.find("/.orvant-saved-") != std::string::npos)
            continue;
          kill(ch.pid, SIGKILL);
          killed = true;
          ++caught;
          break;
        }
      }
      outcome o = finish(ch);
      // A kill in the instant between linking the complete file in under its hidden name and
      // the rename leaves that one complete file: the system cannot replace a name by a file
      // without one in one step. Anything else left is a fault.
      for (const std::string& name : listing(target)) {
        if (name.rfind(".orvant-saved-", 0) != 0) continue;
        EXPECT_EQ(slurp(target / name), end)
            << "trial " << trials << ": " << name << " incomplete";
        fs::remove(target / name);
        ++between;
      }
      const fs::path written = target / (dangling ? "end.dat" : "out.dat");
      const std::string now = fs::exists(written) ? slurp(written) : "(none)";
      if (dangling) {
        ASSERT_TRUE(listing(target).empty() || listing(target) == after) << "trial " << trials;
        ASSERT_TRUE(listing(target).empty() || now == end) << "trial " << trials << ": partial";
      } else {
        ASSERT_EQ(listing(where), after) << "trial " << trials;
        ASSERT_TRUE(now == previous || now == end) << "trial " << trials << ": a mixed file";
      }
      if (o.status == 0) {
        EXPECT_EQ(now, end);
      }
    }
    std::printf("[ figures  ] %s: %d trials, %d killed while the new file was being written, %d "
                "between its link and the rename\n",
                dangling ? "dangling link" : "file", trials, caught, between);
    EXPECT_GT(caught, 0) << "no save was caught with its file open";
  }
}

// A filesystem without a free inode: no new file can be made beside the target, whether the
// target exists or not; wd=NULL, and the reason on standard error.
TEST_F(Faults, SaveWithoutAFreeInodeSaysWhy) {
  fs::path fsdir = sub("fs");
  std::string why = mountat(fsdir, "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,nr_inodes=8,mode=0755",
                            "orvant-faults");
  if (!why.empty()) NEEDED_BY_CI("cannot mount a small tmpfs: " + why);
  spit(fsdir / "in.dat", example("two.dat"));
  for (int i = 0;; ++i) {
    int fd = open((fsdir / ("filler" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    close(fd);
  }
  for (const char* output : {"in.dat", "new.dat"}) {
    SCOPED_TRACE(output);
    outcome o = run({{"in.dat", "xy", output}, fsdir});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(cannotopen(output) + "\nr=1\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "orvant-c: unable to open file " + std::string(output) +
                         " for writing: cannot create a file in directory .: No space left on "
                         "device\n" + norescue);
    EXPECT_EQ(slurp(fsdir / "in.dat"), example("two.dat"));
  }
}

// The snapshot is saved as the state file is: a file beside it that happens to bear the old
// temporary name is left alone, and runs that share the path, each with a picture of its own,
// leave one of the pictures whole, never a mix.
TEST_F(Faults, SnapshotsThatShareAPathNeverMix) {
  const std::string shot = (dir / "shot.png").string();
  spit(dir / "shot.png.partial", "a file of the user's");
  const std::string states[2] = {example("two.dat"),
                                 replaced(example("two.dat"), "5000 2 60", "2000 2 60")};
  std::string pictures[2];
  for (int k = 0; k < 2; ++k) {
    spit(dir / ("in" + std::to_string(k) + ".dat"), states[k]);
    launch l = {{"in" + std::to_string(k) + ".dat", "xy"}, dir};
    l.env = {"ORVANT_SNAPSHOT=" + shot};
    ASSERT_EQ(run(l).status, 0);
    pictures[k] = slurp(shot);
  }
  ASSERT_NE(pictures[0], pictures[1]);
  EXPECT_EQ(slurp(dir / "shot.png.partial"), "a file of the user's");
  for (int round = 0; round < 5; ++round) {
    std::vector<child> runs;
    for (int i = 0; i < 6; ++i) {
      launch l = {{"in" + std::to_string(i % 2) + ".dat", "xy"}, dir};
      l.env = {"ORVANT_SNAPSHOT=" + shot};
      runs.push_back(start(l));
    }
    for (child& c : runs) EXPECT_EQ(finish(c).status, 0);
    const std::string now = slurp(shot);
    EXPECT_TRUE(now == pictures[0] || now == pictures[1]) << "round " << round << ": mixed";
    EXPECT_EQ(listing(dir), (strings{"in0.dat", "in1.dat", "shot.png", "shot.png.partial"}));
  }
}

// A save by root keeps the owner and group of the file it replaces.
TEST_F(Faults, SaveKeepsTheOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  fs::permissions(dir, fs::perms(0755));
  spit(dir / "in.dat", example("two.dat"));
  spit(dir / "out.dat", "previous end state");
  ASSERT_EQ(chown((dir / "out.dat").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((dir / "out.dat").c_str(), 0640), 0);
  outcome o = run({{"in.dat", "xy", "out.dat"}, dir});
  ASSERT_EQ(o.status, 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "out.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Each file that cannot be opened: the texts on standard output as they are, and right after
// them the reason on standard error. With standard output a pipe and standard error a
// terminal, the terminal gets the message itself, with its reason.
TEST_F(Faults, OpenFailuresSayWhy) {
  fs::permissions(dir, fs::perms(0755));
  const bool root = geteuid() == 0;
  struct openfail {
    const char* what;
    strings args;
    bool nobody;
    std::string out;  // the text after the echo or the banner
    std::string err;  // standard error, the file standard output goes to (2>&1): the reason
    std::string tty;  // standard error, a terminal or a pipe: the message with its reason
  };
  const std::string gd = "\n gd=NULL\n unable to open file ";
  const std::string wd = "\n wd=NULL\n unable to open file ";
  const openfail cases[] = {
      {"a missing state file", {"missing.dat", "xy"}, false, gd + "missing.dat\n",
       "orvant-c: missing.dat: No such file or directory\n",
       "orvant-c: unable to open file missing.dat: No such file or directory\n"},
      {"a state file the user may not read", {"secret.dat", "xy"}, true, gd + "secret.dat\n",
       "orvant-c: secret.dat: Permission denied\n",
       "orvant-c: unable to open file secret.dat: Permission denied\n"},
      {"a symbolic link loop to read", {"loop.dat", "xy"}, false, gd + "loop.dat\n",
       "orvant-c: loop.dat: Too many levels of symbolic links\n",
       "orvant-c: unable to open file loop.dat: Too many levels of symbolic links\n"},
      {"a symbolic link loop to write", {"in.dat", "xy", "loop.dat"}, false, wd + "loop.dat\n",
       "orvant-c: cannot open loop.dat: Too many levels of symbolic links\n",
       "orvant-c: unable to open file loop.dat for writing: cannot open loop.dat: Too many "
       "levels of symbolic links\n"},
      {"a folder without write permission", {"in.dat", "xy", "shut/out.dat"}, true,
       wd + "shut/out.dat\n",
       "orvant-c: cannot create a file in directory shut: Permission denied\n",
       "orvant-c: unable to open file shut/out.dat for writing: cannot create a file in "
       "directory shut: Permission denied\n"},
      {"a file without write permission", {"in.dat", "xy", "locked.dat"}, true,
       wd + "locked.dat\n", "orvant-c: cannot write locked.dat: Permission denied\n",
       "orvant-c: unable to open file locked.dat for writing: cannot write locked.dat: "
       "Permission denied\n"},
  };
  const fs::path bin = dir / "orvant-c";
  fs::copy_file(ORVANT_BIN, bin);
  fs::permissions(bin, fs::perms(0755));
  fs::path where = sub("run");
  fs::permissions(where, fs::perms(0777));
  spit(where / "in.dat", example("two.dat"));
  fs::permissions(where / "in.dat", fs::perms(0644));
  spit(where / "secret.dat", example("two.dat"));
  fs::permissions(where / "secret.dat", fs::perms(0600));
  spit(where / "locked.dat", "previous end state");
  fs::permissions(where / "locked.dat", fs::perms(0644));
  fs::create_symlink("loop.dat", where / "loop.dat");
  fs::create_directory(where / "shut");
  fs::permissions(where / "shut", fs::perms(0555));
  for (const openfail& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.nobody && !root && access((where / "secret.dat").c_str(), R_OK) == 0 &&
        access((where / "shut").c_str(), W_OK) == 0)
      GTEST_SKIP() << "this user may read and write everything here";
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(terminal ? "standard error a terminal" : "standard error a pipe");
      pty t;
      launch l = {c.args, where};
      l.bin = bin;
      l.nobody = c.nobody && root;
      if (terminal) l.errtty = t.name;
      outcome o = run(l);
      if (o.status == privexit) NEEDED_BY_CI("cannot switch to the user nobody");
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("\nr="), std::string::npos) << "a run was made: " << o.out;
      EXPECT_EQ(terminal ? t.sent() : o.err, c.tty);
    }
    // Both into one file: the message is there once, and the reason it leaves out after it.
    strings words = {"-c", "exec \"$0\" \"$@\" > log 2>&1", bin.string()};
    words.insert(words.end(), c.args.begin(), c.args.end());
    launch l = {words, where};
    l.bin = "/bin/sh";
    l.nobody = c.nobody && root;
    outcome o = run(l);
    if (o.status == privexit) NEEDED_BY_CI("cannot switch to the user nobody");
    EXPECT_EQ(o.status, 1);
    const std::string log = slurp(where / "log");
    fs::remove(where / "log");
    EXPECT_NE(log.find(c.out + c.err), std::string::npos) << log;
    EXPECT_EQ(log.find(c.tty), std::string::npos) << log;
  }
}

// With standard output not a terminal, every refusal and failure the program prints reaches
// standard error as well, a terminal or a file (orvant-c bad.dat xy > out.txt 2> err.txt);
// with both in one place, only the reasons that standard output leaves out (OpenFailuresSayWhy).
TEST_F(Faults, RefusalsReachTheTerminal) {
  spit(dir / "in.dat", example("two.dat"));
  spit(dir / "bad.dat", "5000 2 x");
  spit(dir / "comma.dat", "5000 2 60\n0 0 0 1e15 2 1,5 0 0");
  struct failcase {
    const char* what;
    strings args;
    strings env;
    std::string copy;  // what standard error, a terminal, shows
  };
  const failcase cases[] = {
      {"a refused state file", {"bad.dat", "xy"}, {},
       "orvant-c: state file bad.dat, header, line 1: \"x\" is not a number\n"},
      {"a decimal comma", {"comma.dat", "xy"}, {},
       "orvant-c: state file comma.dat, body record 1, line 2: \"1,5\" is not a number\n"},
      {"a failed save", {"in.dat", "xy", "/dev/full"}, {},
       "orvant-c: unable to write file /dev/full: No space left on device; nothing was saved\n" +
           norescue},
      {"a graphics failure", {"in.dat", "xy"}, {"ORVANT_DISPLAY=terminal", "TERM=dumb"},
       "orvant-c: graphics error: the terminal cannot draw the picture (TERM is unset or "
       "dumb)\n"},
      {"a failed snapshot", {"in.dat", "xy"}, {"ORVANT_SNAPSHOT=/missing/x.png"},
       "orvant-c: snapshot: unable to write /missing/x.png: cannot create a file in directory "
       "/missing: No such file or directory\n"},
  };
  for (const failcase& c : cases) {
    SCOPED_TRACE(c.what);
    pty t;
    launch l = {c.args, dir};
    l.env = c.env;
    l.errtty = t.name;
    outcome o = run(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(t.sent(), c.copy);
    // The same run with standard output a pipe and standard error a file: standard output
    // alike, and the same copy on standard error.
    launch tofile = l;
    tofile.errtty.clear();
    outcome plain = run(tofile);
    EXPECT_EQ(plain.out, o.out);
    EXPECT_EQ(plain.err, c.copy);
  }
}

// Control bytes in a name or argument never reach the terminal raw: where the text is the
// program's fixed wording (the echo, "unable to open file", "data saved to file", the TEXT
// line), standard output a terminal gets them escaped, and a pipe gets the very bytes; the
// run is otherwise the same byte for byte. Standard error escapes them always (beside a pipe
// it holds the whole message, beside the terminal the reason that the terminal lacks).
TEST_F(Faults, ControlBytesInNamesReachNoTerminalRaw) {
  spit(dir / "two.dat", example("two.dat"));
  const std::string in = "in\x1B[2J.dat", out = "out\x1B]0;owned\x07\xC2\x9B\xE2\x82\xAC.dat",
                    text = "red\x1B[31m\x9B" "end", gone = "gone\x1B[2J\x7F.dat";
  fs::copy_file(dir / "two.dat", dir / in);
  struct namecase {
    const char* what;
    strings args;
    std::string err;      // standard error beside standard output on the terminal: the reason
    std::string pipeerr;  // beside a pipe: the whole message, escaped as ever
  };
  const namecase cases[] = {
      {"a run that saves, with its text", {in, "xy", out, text}, "", ""},
      {"a state file that is not there", {gone, "xy"},
       "orvant-c: gone\\x1B[2J\\x7F.dat: No such file or directory\n",
       "orvant-c: unable to open file gone\\x1B[2J\\x7F.dat: No such file or directory\n"},
      {"an output folder that is not there", {"two.dat", "xy", "gone/" + out},
       "orvant-c: cannot create a file in directory gone: No such file or directory\n",
       "orvant-c: unable to open file gone/out\\x1B]0;owned\\x07\\xC2\\x9B\xE2\x82\xAC.dat for "
       "writing: cannot create a file in directory gone: No such file or directory\n"},
  };
  // The escaped form of each name; a UTF-8 character stays as it is, a UTF-8 C1 does not.
  const std::pair<std::string, std::string> shown[] = {
      {in, "in\\x1B[2J.dat"},
      {out, "out\\x1B]0;owned\\x07\\xC2\\x9B\xE2\x82\xAC.dat"},
      {text, "red\\x1B[31m\\x9B" "end"},
      {gone, "gone\\x1B[2J\\x7F.dat"},
  };
  auto every = [](std::string t, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = t.find(from, at)) != std::string::npos; at += to.size())
      t.replace(at, from.size(), to);
    return t;
  };
  for (const namecase& c : cases) {
    SCOPED_TRACE(c.what);
    outcome piped = run({c.args, dir});
    // The same run with standard input and output a terminal.
    launch l = {c.args, dir};
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    l.tty = ptsname(master);
    int slave = open(l.tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);  // held until it is the
    child ch = start(l, master);                                     // program's
    close(slave);
    outcome termed = finish(ch);
    close(master);
    EXPECT_EQ(piped.status, termed.status);
    EXPECT_EQ(piped.err, c.pipeerr);
    EXPECT_EQ(termed.err, c.err);
    std::string want = piped.out, seen = every(termed.out, "\r\n", "\n");
    bool named = false;
    for (const auto& [raw, esc] : shown) {
      named = named || piped.out.find(raw) != std::string::npos;
      want = every(want, raw, esc);
    }
    EXPECT_TRUE(named) << piped.out;
    if (c.args.size() == 4) {
      EXPECT_NE(piped.out.find("\norvant-c " + in + " xy " + out + " " + text + " \n"),
                std::string::npos);
      EXPECT_NE(piped.out.find("\n data saved to file " + out + "\n\nargv[4]=" + text + "  :)\n"),
                std::string::npos);
    }
    EXPECT_EQ(seen, want);
    EXPECT_EQ(seen.find_first_of("\x1B\x07\x7F"), std::string::npos) << seen;
  }
  EXPECT_TRUE(fs::exists(dir / out));
}

// A state file that shrinks while it is read is refused, not taken as what was read: the run
// is stopped once it has read into the file, the file cut short, and the run let go on.
TEST_F(Faults, FileThatShrinksWhileReadIsRefused) {
  const std::string head = "1000 -1 3600\n";
  std::string input = head + std::string(sanitized ? 20 << 20 : 100 << 20, ' ') +
                      "0 0 0 1e15 2 0 0 0";
  const std::string file = (fs::canonical(dir) / "in.dat").string();
  int stopped = 0;
  for (int trial = 0; trial < 5 && stopped == 0; ++trial) {
    spit(dir / "in.dat", input);
    child ch = start({{"in.dat", "xy"}, dir});
    // Its descriptor of the file, and how far it has read.
    auto position = [&]() -> long {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(ch.pid) + "/fd", ec)) {
        if (fs::read_symlink(e.path(), ec).string() != file) continue;
        std::ifstream info("/proc/" + std::to_string(ch.pid) + "/fdinfo/" +
                           e.path().filename().string());
        std::string key;
        long pos = -1;
        info >> key >> pos;
        return pos;
      }
      return -1;
    };
    auto deadline = clk::now() + std::chrono::seconds(10);
    long pos = -1;
    while (clk::now() < deadline && running(ch.pid)) {
      pos = position();
      if (pos > 0 && pos < (long)input.size() / 2) {
        kill(ch.pid, SIGSTOP);
        ASSERT_EQ(truncate(file.c_str(), (off_t)head.size()), 0);
        kill(ch.pid, SIGCONT);
        ++stopped;
        break;
      }
    }
    outcome o = finish(ch);
    if (stopped == 0) continue;
    EXPECT_EQ(o.status, 1);
    const std::string want = "\n state file in.dat: the file changed while it was read (" +
                             std::to_string(input.size()) + " bytes when opened, ";
    EXPECT_EQ(o.out.substr(0, banner().size() + want.size()), banner() + want) << o.out;
  }
  EXPECT_GT(stopped, 0) << "the run never was caught reading the file";
}

// ---- signals in the middle of a run ----------------------------------------------------------
//
// Sixteen massless bodies at a step h = 1350 s, 1/64 of a day, for a run of t = M/64 days.
// Massless bodies pull nothing (every velocity change is 0 * ... / d^3 = 0), and with z 1000 m
// apart they never come within the 0.33 m at which two of them (radius CubeRoot(0), about
// 0.16 m) would merge; so each body moves by v h per pass. Every v is a multiple of 1/64
// and every v h a multiple of 675/32, so each position is exact in a double and exactly
// printed with six decimals: the state file loses nothing, and bit for bit is meaningful.
//
// The clock: s is built by adding h, exactly, since all its values are integers. An
// uninterrupted run makes a pass for each s = 0, h, ..., M h <= t * 86400 = M h: M + 1 passes.
// A run ended after k passes (1 <= k <= M) has s = k h and writes t - s/86400 = (M - k)/64,
// exactly: k h / 86400 = k/64 is representable, so the extended division and subtraction are
// exact, "%f" shows a multiple of 1/64 in full (1/64 = 0.015625), and read back into a float
// it is exact again (at most 17 significant bits). The continued run then compares s with
// t * 86400 = (M - k) h, exactly, and makes the passes s = 0, ..., (M - k) h: M - k + 1 of
// them, M + 1 in all, to the same end state, and writes the same run length to go,
// (M - k)/64 - (M - k + 1)/64 = -1/64, as the uninterrupted run does.

constexpr double step = 1350;
constexpr int bodies = 16;
// About a quarter second per run here (a pass of 120 pairs); the sanitized build is slower.
constexpr int longpasses = sanitized ? 1 << 15 : 1 << 16;

std::string days(long passes) {
  char s[32];
  std::snprintf(s, sizeof s, "%.6f", passes / 64.0);
  return s;
}

struct drifter {
  double x, y, z, vx, vy;
};

drifter drift(int i) {
  return {1000.0 * i - 8000, 1000.0 * (i % 4), 1000.0 * i, ((i % 7) - 3) / 64.0,
          ((i % 5) - 2) / 32.0};
}

std::string massless(const std::string& t) {
  std::string s = "1000 " + t + " 1350";
  char line[160];
  for (int i = 0; i < bodies; ++i) {
    drifter d = drift(i);
    std::snprintf(line, sizeof line, "\n%.0f %.0f %.0f 0 1 %.6f %.6f 0", d.x, d.y, d.z, d.vx,
                  d.vy);
    s += line;
  }
  return s;
}

// The report's body lines after `passes` passes, worked out apart from the program (every
// product and sum here is exact).
std::string masslessreport(long passes) {
  std::string s;
  char line[400];
  for (int a = 0; a < bodies; ++a) {
    drifter d = drift(a);
    std::snprintf(line, sizeof line,
                  "x[%d]=%lf y[%d]=%lf z[%d]=%lf\n  m[%d]=%lf ro[%d]=%lf ra[%d]=%lf\n"
                  "  vx[%d]=%lf vy[%d]=%lf vz[%d]=%lf\n",
                  a, d.x + passes * (d.vx * step), a, d.y + passes * (d.vy * step), a, d.z, a,
                  0.0, a, 1.0, a, (double)(float)0.16361612265857542, a, d.vx, a, d.vy, a,
                  0.0);
    s += line;
  }
  return s;
}

// Under real gravity: fifteen light bodies on near-circular orbits 1e8 to 3.8e8 m around a
// heavy one, far enough apart never to merge, so that every pass costs the same.
std::string massive(const std::string& t) {
  std::string s = "1000 " + t + " 1350";
  s += "\n0 0 0 6e24 5.5 0 0 0";
  char line[200];
  for (int i = 1; i < bodies; ++i) {
    double r = (8 + 2 * i) * 1e7, v = std::sqrt(gconstant * 6e24 / r), a = 0.4 * i;
    std::snprintf(line, sizeof line, "\n%.3f %.3f %d 1e10 2 %.6f %.6f 0", r * std::cos(a),
                  r * std::sin(a), 1000 * i, -v * std::sin(a), v * std::cos(a));
    s += line;
  }
  return s;
}

// Field `f` (from 0) of record `n` (from 0) of a state file.
double field(const std::string& file, int n, int f) {
  std::istringstream in(file);
  double v = 0;
  for (int i = 0; i < 3 + 8 * n + f + 1; ++i) in >> v;
  return v;
}

enum screenkind { memoryscreen, terminalscreen, windowscreen };

// Finds a program on the PATH.
std::string onpath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    fs::path p = fs::path(d.empty() ? "." : d) / name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// An X server of the test's own.
struct xserver {
  pid_t pid = -1;
  std::string display;
  ~xserver() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // "" when it runs, else why not.
  std::string begin() {
    std::string xvfb = onpath("Xvfb");
    if (xvfb.empty()) return "Xvfb missing (package xvfb)";
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return "pipe";
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
          dup2(p[1], 3) < 0)
        _exit(126);
      execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
            "-nolisten", "tcp", "-noreset", (char*)nullptr);
      _exit(127);
    }
    close(p[1]);
    std::string got;
    auto deadline = clk::now() + std::chrono::seconds(10);
    while (got.find('\n') == std::string::npos && clk::now() < deadline) {
      pollfd q = {p[0], POLLIN, 0};
      if (poll(&q, 1, 100) <= 0) continue;
      char buf[64];
      ssize_t n = read(p[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, (size_t)n);
    }
    close(p[0]);
    if (got.find('\n') == std::string::npos) return "Xvfb did not start";
    display = ":" + got.substr(0, got.find('\n'));
    return "";
  }
};

// The text after the terminal was given back, with the terminal's line ends made plain;
// "" when the stream does not end on the normal screen.
std::string normalscreen(const std::string& stream) {
  const std::string leave = "\033[0m\033[?25h\033[?1049l";
  size_t enter = stream.rfind("\033[?1049h");
  size_t at = stream.rfind(leave);
  if (enter == std::string::npos || at == std::string::npos || at < enter) return "";
  std::string text = stream.substr(at + leave.size());
  if (text.find('\033') != std::string::npos) return "";
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  return plain;
}

class Interrupted : public Faults {
 protected:
  xserver x;

  // The screen's needs: "" when it can run here.
  std::string ready(screenkind screen) {
    if (screen != windowscreen) return "";
    return x.begin();
  }

  // Starts `in.dat` in `where` on the screen, saving to saved.dat; sends `sig` well into the
  // run (SIGINT on the terminal as a Ctrl-C typed at it) and waits for the end.
  // On the terminal, `tty` receives the terminal's modes before and after.
  outcome interrupt(const fs::path& where, screenkind screen, int sig, termios* tty = nullptr) {
    launch l = {{"in.dat", "xy", "saved.dat"}, where};
    int master = -1, slave = -1;
    if (screen == terminalscreen) {
      master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_GE(master, 0);
      EXPECT_EQ(grantpt(master), 0);
      EXPECT_EQ(unlockpt(master), 0);
      winsize ws = {40, 120, 0, 0};
      EXPECT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
      l.tty = ptsname(master);
      // Open here until the program holds it: a terminal no one holds reads as ended.
      slave = open(l.tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_EQ(tcgetattr(slave, &tty[0]), 0);
      l.env = {"ORVANT_DISPLAY=terminal", "TERM=xterm-256color"};
    } else {
      // Two keys that leave the state as it was, zoom halved and doubled: once the program
      // has taken them from the pipe, its main loop runs.
      l.keys = true;
      if (screen == windowscreen) {
        // The display libraries keep a few allocations to the end: no leak report for them.
        const char* asan = std::getenv("ASAN_OPTIONS");
        l.env = {"ORVANT_DISPLAY=window", "DISPLAY=" + x.display, "WAYLAND_DISPLAY",
                 "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0"};
      }
    }
    child c = start(l, master);
    if (slave >= 0) close(slave);
    if (c.in >= 0) {
      EXPECT_EQ(write(c.in, "+-", 2), 2);
    }
    auto running = [&] {
      if (screen == terminalscreen) return c.got.find("\033[?1049h") != std::string::npos;
      int waiting = 0;
      return ioctl(c.in, FIONREAD, &waiting) == 0 && waiting == 0;
    };
    auto deadline = clk::now() + std::chrono::seconds(10);
    while (!running() && drain(c, 5) && clk::now() < deadline) {
    }
    EXPECT_TRUE(running()) << "the run did not start";
    // Well into the run, and far from its end (about a quarter second).
    auto until = clk::now() + std::chrono::milliseconds(40);
    while (clk::now() < until && drain(c, 5)) {
    }
    if (screen == terminalscreen && sig == SIGINT) {
      EXPECT_EQ(write(master, "\003", 1), 1);
    } else {
      kill(c.pid, sig);
    }
    outcome o = finish(c);
    if (screen == terminalscreen) {
      // Its modes as the program left them: the terminal is still there while the test
      // holds its master side.
      slave = open(l.tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_EQ(tcgetattr(slave, &tty[1]), 0) << std::strerror(errno);
      close(slave);
      close(master);
    }
    return o;
  }

  void bitforbit(screenkind screen) {
    std::string why = ready(screen);
    if (!why.empty()) NEEDED_BY_CI(why);
    const long m = longpasses;
    const std::string input = massless(days(m));
    fs::path ref = sub("ref");
    spit(ref / "in.dat", input);
    outcome whole = run({{"in.dat", "xy", "end.dat"}, ref});
    ASSERT_EQ(whole.status, 0) << whole.out;
    const std::string end = slurp(ref / "end.dat");
    ASSERT_EQ(end.substr(0, end.find('\n')), "1000.000000 -0.015625 1350.000000");
    EXPECT_DOUBLE_EQ(reporteds(whole.out), m * step);  // M + 1 passes
    EXPECT_EQ(bodylines(whole.out), masslessreport(m + 1));

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(::testing::Message() << "signal " << sig);
      fs::path where = sub("run-" + std::to_string(sig));
      spit(where / "in.dat", input);
      termios tty[2] = {};
      outcome o = interrupt(where, screen, sig, tty);
      ASSERT_EQ(o.status, 0) << o.out.substr(0, 2000);
      if (screen != windowscreen) {
        EXPECT_EQ(o.err, "");
      }

      // The passes made: the report shows s - h = (k - 1) h.
      const double ran = reporteds(o.out) / step + 1;
      const long k = (long)ran;
      ASSERT_EQ(ran, (double)k);
      ASSERT_GE(k, 1);
      ASSERT_LE(k, m) << "the run ended before the signal came";
      std::printf("[ figures  ] screen %d, signal %d: ended after %ld of %ld passes\n", screen,
                  sig, k, m + 1);

      // The state saved, the report printed; on the terminal, on the normal screen again.
      const std::string saved = slurp(where / "saved.dat");
      EXPECT_EQ(saved.substr(0, saved.find('\n')),
                "1000.000000 " + days(m - k) + " 1350.000000");
      const std::string tail = "\norvant-c in.dat xy saved.dat \n\n Saving...done\n\nr=15\n"
                               " zo=1000.000000 t=" + days(m) + " h=1350.000000\n" +
                               masslessreport(k) + "s=" + std::to_string((k - 1) * step) +
                               "\n\n data saved to file saved.dat\n" + banner();
      if (screen == terminalscreen) {
        EXPECT_EQ(normalscreen(o.out), tail);
        EXPECT_EQ(tty[1].c_lflag, tty[0].c_lflag);
        EXPECT_EQ(tty[1].c_iflag, tty[0].c_iflag);
        EXPECT_EQ(tty[1].c_oflag, tty[0].c_oflag);
        EXPECT_TRUE((tty[1].c_lflag & ICANON) && (tty[1].c_lflag & ECHO));
      } else {
        EXPECT_EQ(o.out, banner() + tail);
      }

      // The rest of the run from the saved file: the end state of the whole run.
      outcome rest = run({{"saved.dat", "xy", "end.dat"}, where});
      ASSERT_EQ(rest.status, 0) << rest.out;
      EXPECT_EQ(slurp(where / "end.dat"), end);
      EXPECT_EQ(bodylines(rest.out), bodylines(whole.out));
      EXPECT_DOUBLE_EQ(reporteds(o.out) + reporteds(rest.out) + step, reporteds(whole.out));
    }
  }
};

TEST_F(Interrupted, MemoryScreenGoesOnBitForBit) { bitforbit(memoryscreen); }
TEST_F(Interrupted, TerminalScreenGoesOnBitForBit) { bitforbit(terminalscreen); }
TEST_F(Interrupted, WindowScreenGoesOnBitForBit) { bitforbit(windowscreen); }

// Under gravity the file's six decimals round the state, so the interrupted run is held to
// what a run that ends normally at the same pass gives: run A of k passes, saved, and run B
// from A's file for the time that was still to go. The interruption's file must equal A's in
// every record, its report A's in every body line, and its continuation B's end state.
TEST_F(Interrupted, UnderGravityAsARunThatEndsThere) {
  const long m = longpasses;
  fs::path where = sub("run");
  spit(where / "in.dat", massive(days(m)));
  outcome o = interrupt(where, memoryscreen, SIGTERM);
  ASSERT_EQ(o.status, 0) << o.out.substr(0, 2000);
  EXPECT_EQ(o.err, "");
  const long k = (long)(reporteds(o.out) / step) + 1;
  ASSERT_GE(k, 1);
  ASSERT_LE(k, m) << "the run ended before the signal came";
  const std::string saved = slurp(where / "saved.dat");
  const std::string header = saved.substr(0, saved.find('\n'));
  ASSERT_EQ(header, "1000.000000 " + days(m - k) + " 1350.000000");

  // Run A: (k - 1)/64 days, k passes, to its normal end.
  fs::path a = sub("a");
  spit(a / "in.dat", massive(days(k - 1)));
  outcome ra = run({{"in.dat", "xy", "a.dat"}, a});
  ASSERT_EQ(ra.status, 0) << ra.out;
  EXPECT_DOUBLE_EQ(reporteds(ra.out), reporteds(o.out));
  const std::string afile = slurp(a / "a.dat");
  EXPECT_EQ(records(afile), records(saved));
  EXPECT_EQ(bodylines(ra.out), bodylines(o.out));
  EXPECT_GT(std::abs(field(saved, 1, 5) - field(massive("0"), 1, 5)), 1.0);  // gravity acted

  // Run B from A's file for the time still to go, and the interrupted run's continuation.
  spit(a / "b.dat", header + records(afile));
  outcome rb = run({{"b.dat", "xy", "b-end.dat"}, a});
  outcome rc = run({{"saved.dat", "xy", "end.dat"}, where});
  ASSERT_EQ(rb.status, 0) << rb.out;
  ASSERT_EQ(rc.status, 0) << rc.out;
  EXPECT_EQ(slurp(where / "end.dat"), slurp(a / "b-end.dat"));
  EXPECT_EQ(bodylines(rc.out), bodylines(rb.out));
  EXPECT_DOUBLE_EQ(reporteds(o.out) + reporteds(rc.out) + step, m * step);
}

// ---- limits ---------------------------------------------------------------------------------

// 640 bodies far apart, three passes (t = 2/64 day at h = 1/64 day): r stays 639, the file
// has a line per body after the header and no line end after the last, and it loads again
// (with -1/64 day to go, no pass: it is written back as it was).
TEST_F(Faults, FullTableRunsSavesAndLoadsAgain) {
  std::string input = "1000 0.03125 1350";
  char line[128];
  for (int i = 0; i < 640; ++i) {
    std::snprintf(line, sizeof line, "\n%de4 %de4 %d 1e%d 2.5 0.%d -1 0", i % 32, i / 32, i,
                  3 + i % 7, i % 10);
    input += line;
  }
  spit(dir / "in.dat", input);
  outcome o = run({{"in.dat", "xy", "out.dat"}, dir});
  ASSERT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("\n Saving...done\n\nr=639\n zo=1000.000000 t=0.031250 h=1350.000000\n"),
            std::string::npos);
  EXPECT_NE(o.out.find("\ns=2700.000000\n\n data saved to file out.dat\n"), std::string::npos);
  const std::string saved = slurp(dir / "out.dat");
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 640);
  EXPECT_NE(saved.back(), '\n');
  EXPECT_EQ(saved.substr(0, saved.find('\n')), "1000.000000 -0.015625 1350.000000");

  outcome again = run({{"out.dat", "xy", "again.dat"}, dir});
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(slurp(dir / "again.dat"), saved);
  EXPECT_EQ(bodylines(again.out), bodylines(o.out));
  EXPECT_NE(again.out.find("\nr=639\n"), std::string::npos);
}

// Around the 640th record: white space and an end-of-file mark after it still load; a 641st
// record is refused at the line where it begins, even on the 640th's own line.
TEST_F(Faults, TheRecordBeyondTheTable) {
  std::string full = "1000 -1 3600";
  for (int i = 0; i < 640; ++i) full += "\n" + std::to_string(i) + " 0 0 1 1 0 0 0";
  struct limitcase {
    std::string tail;
    const char* refusal;  // after "\n state file in.dat", or null when it loads
  };
  const limitcase cases[] = {
      {"\r\n\x1A \n", nullptr},
      {" 7 0 0 1 1 0 0 0", ", body record 641, line 641: more than 640 body records"},
      {"\n\n\n7", ", body record 641, line 644: more than 640 body records"},
  };
  for (const limitcase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tail));
    spit(dir / "in.dat", full + c.tail);
    outcome o = run({{"in.dat", "xy"}, dir});
    if (c.refusal) {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, banner() + "\n state file in.dat" + c.refusal + "\n");
    } else {
      EXPECT_EQ(o.status, 0);
      EXPECT_NE(o.out.find("\nr=639\n"), std::string::npos);
    }
  }
}

// 100 MB of white space, or one number of 100 MB, before, after or in place of a state: each
// is refused or loaded at once, reading with no more memory than a small state. The run is
// stopped after 10 s: it must not hang. Peak memory is the child's (wait4), which counts what
// the forked test held before the exec as well: so the small state is run from the same
// point, just before each big one.
TEST_F(Faults, HugeInputsTakeLittleTimeAndMemory) {
  // The sanitized build reads a byte some ten times slower: a fifth of the size shows the same.
  constexpr long size = (sanitized ? 20L : 100L) << 20;
  struct statvfs v;
  ASSERT_EQ(statvfs(dir.c_str(), &v), 0);
  if ((double)v.f_bavail * v.f_frsize < 1e9)
    GTEST_SKIP() << "less than 1 GB free in " << dir << " for the 100 MB inputs";  // CI too

  const std::string ws = " \t\r\n";  // four bytes a line
  const long lines = size / (long)ws.size();
  struct bigcase {
    const char* what;
    std::string head, fill, tail;
    int status;
    std::string message;  // the text after the banner, or a piece of it for a run
  };
  const bigcase cases[] = {
      {"white space alone", "", ws, "", 1, "\n state file big.dat: the file is empty\n"},
      {"white space, then a number", "", ws, "5000", 1,
       "\n state file big.dat, header, line " + std::to_string(lines + 1) +
           ": only 1 of its 3 numbers (zoom, run length, time step)\n"},
      {"a state, then white space", "1000 -1 3600\n0 0 0 1 1 0 0 0", ws, "", 0,
       "\nr=0\n zo=1000.000000 t=-1.000000 h=3600.000000\n"},
      {"one number of digits", "", "1234567890", "", 1,
       "\n state file big.dat, header, line 1: a number longer than 1024 characters\n"},
      {"a body's number of digits", "1000 -1 3600\n0 0 0 1 1 0.", "0000000000", "1", 1,
       "\n state file big.dat, body record 1, line 2: a number longer than 1024 characters\n"},
  };

  spit(dir / "small.dat", "1000 -1 3600\n0 0 0 1 1 0 0 0");

  for (const bigcase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream f(dir / "big.dat", std::ios::binary);
      f << c.head;
      std::string chunk;
      chunk.reserve((1u << 20) + c.fill.size());
      while (chunk.size() < (1u << 20)) chunk += c.fill;
      chunk.resize(1u << 20);
      for (long n = 0; n < size; n += (long)chunk.size()) f << chunk;
      f << c.tail;
      ASSERT_TRUE(f.good());
    }
    outcome small = run({{"small.dat", "xy"}, dir});
    ASSERT_EQ(small.status, 0);
    ASSERT_EQ(small.err, usedup("small.dat"));
    outcome o = run({{"big.dat", "xy"}, dir}, 10);
    fs::remove(dir / "big.dat");
    std::printf("[ figures  ] %s: %.3f s, peak %ld KB (a small state: %ld KB)\n", c.what,
                o.seconds, o.maxrsskb, small.maxrsskb);
    EXPECT_FALSE(o.timedout) << "still running after 10 s";
    EXPECT_EQ(o.status, c.status);
    // A refusal's message goes to standard error as well; the state that loads has no run
    // length left, which standard error says.
    EXPECT_EQ(o.err, c.status == 0 ? usedup("big.dat") : "orvant-c: " + c.message.substr(2));
    if (c.status == 0) {
      EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    } else {
      EXPECT_EQ(o.out, banner() + c.message);
    }
    EXPECT_LE(o.maxrsskb, small.maxrsskb + 2048);
    // Sanitizers reserve shadow memory of their own: the bound is for the real program.
    if (!sanitized) {
      EXPECT_LT(o.maxrsskb, 16 * 1024);
    }
  }
}

}  // namespace
