// The one launcher of the built programs for the tests: a child process with the same limits
// and environment for every test (CPU time capped, standard input /dev/null unless the test
// says otherwise, standard error captured, ORVANT_DISPLAY=memory, ORVANT_SNAPSHOT, ORVANT_LOG,
// ORVANT_TRACK and ORVANT_MOVIE unset, TMPDIR a directory that does not exist), and the reading
// of what the end report says. With TESTS_STUDY_DIR=DIR in the tests' environment every run
// writes a log, a track and a movie into DIR instead, which must change nothing of what the tests compare (but for
// runs under a file size limit, which would refuse them).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/files.h"


using strings = std::vector<std::string>;
using clk = std::chrono::steady_clock;

// How a program is started. Every field but the arguments and the folder has a default.
struct launch {
  launch(strings a, std::filesystem::path d) : args(std::move(a)), cwd(std::move(d)) {}
  strings args;  // after argv[0], which is the program's file name
  std::filesystem::path cwd;
  strings env;            // NAME=value is set, a bare NAME unset; ORVANT_DISPLAY=memory first
  bool keys = false;      // standard input a pipe the test writes to (child::in)
  std::string infile;     // when set: standard input is this file
  std::string tty;        // when set: standard input and output are this terminal
  std::string outfile;    // when set: standard output is this file (made if missing) or device
  std::string errtty;     // when set: standard error is this terminal
  bool nobody = false;    // run as user and group 65534
  bool detached = false;  // in a session of its own: no controlling terminal
  rlim_t fsize = RLIM_INFINITY;  // the limit on the size of the files it writes
  rlim_t memory = RLIM_INFINITY;  // the limit on its address space (RLIMIT_AS), bytes
  std::vector<int> ignored;       // signals it starts with ignored (as nohup leaves SIGHUP)
  std::string bin = ORVANT_BIN;
};

// A program started and not yet waited for.
struct child {
  pid_t pid = -1;
  int out = -1;  // standard output: a pipe, or the terminal's master side (the caller's)
  int in = -1;   // the key pipe, when asked for
  FILE* err = nullptr;
  clk::time_point began;
  bool piped = true;
  std::string got;  // standard output so far
  bool eof = false;
};

struct outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  bool timedout = false;
  std::string out, err;
  double seconds = 0;
  long maxrsskb = 0;
};

constexpr int privexit = 125;  // the child could not become nobody
constexpr const char* notmp = "/nonexistent/orvant-test-tmp";  // TMPDIR unless a test sets it

// Starts the program as `l` says; with `master`, standard output is read from that terminal.
inline child start(const launch& l, int master = -1) {
  child c;
  int outp[2] = {-1, -1}, inp[2] = {-1, -1};
  if (master < 0) {
    EXPECT_EQ(pipe2(outp, O_CLOEXEC), 0);
  }
  if (l.keys) {
    EXPECT_EQ(pipe2(inp, O_CLOEXEC), 0);
  }
  c.err = std::tmpfile();
  EXPECT_NE(c.err, nullptr);
  strings words = {std::filesystem::path(l.bin).filename().string()};
  words.insert(words.end(), l.args.begin(), l.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const char* studied = std::getenv("TESTS_STUDY_DIR");
  // One log and one movie per test, written again by each of its runs.
  const testing::TestInfo* now = testing::UnitTest::GetInstance()->current_test_info();
  const std::string study =
      studied != nullptr && *studied != '\0'
          ? std::string(studied) + "/" +
                (now != nullptr ? std::string(now->test_suite_name()) + "." + now->name() : "run")
          : "";
  std::fflush(nullptr);
  c.began = clk::now();
  c.pid = fork();
  if (c.pid == 0) {
    if (!l.tty.empty()) {
      int t = (setsid() < 0) ? -1 : open(l.tty.c_str(), O_RDWR);
      if (t < 0 || ioctl(t, TIOCSCTTY, 0) != 0 || dup2(t, 0) < 0 || dup2(t, 1) < 0) _exit(126);
    } else {
      if (l.detached && setsid() < 0) _exit(126);
      int in = l.keys              ? inp[0]
               : l.infile.empty() ? open("/dev/null", O_RDONLY)
                                  : open(l.infile.c_str(), O_RDONLY);
      int out = l.outfile.empty() ? outp[1] : open(l.outfile.c_str(), O_WRONLY | O_CREAT, 0644);
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    }
    int err = l.errtty.empty() ? fileno(c.err) : open(l.errtty.c_str(), O_WRONLY | O_NOCTTY);
    if (err < 0 || dup2(err, 2) < 0 || chdir(l.cwd.c_str()) != 0) _exit(126);
    setenv("ORVANT_DISPLAY", "memory", 1);
    unsetenv("ORVANT_SNAPSHOT");
    // A rescue of a failed save finds no temporary directory unless the test gives one.
    setenv("TMPDIR", notmp, 1);
    for (const char* v : {"ORVANT_LOG", "ORVANT_LOG_EVERY", "ORVANT_TRACK", "ORVANT_TRACK_EVERY",
                          "ORVANT_MOVIE", "ORVANT_MOVIE_EVERY"})
      unsetenv(v);
    // Not under a limit on the file size, which the log, the track and the movie would meet
    // first.
    if (!study.empty() && l.fsize == RLIM_INFINITY) {
      setenv("ORVANT_LOG", (study + ".csv").c_str(), 1);
      setenv("ORVANT_TRACK", (study + ".track.csv").c_str(), 1);
      setenv("ORVANT_MOVIE", (study + ".gif").c_str(), 1);
    }
    for (const std::string& e : l.env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) unsetenv(e.c_str());
      else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // Every signal at its default and unblocked, whatever the test runner was started with,
    // but those the test has ignored.
    for (int sig = 1; sig < NSIG; ++sig) std::signal(sig, SIG_DFL);
    for (int sig : l.ignored) std::signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit cpu = {60, 60};  // a run that never ends is stopped rather than hanging the suite
    setrlimit(RLIMIT_CPU, &cpu);
    if (l.fsize != RLIM_INFINITY) {
      rlimit lim = {l.fsize, l.fsize};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
    }
    if (l.memory != RLIM_INFINITY) {
      rlimit lim = {l.memory, l.memory};
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
    }
    if (l.nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(privexit);
    execv(l.bin.c_str(), argv.data());
    _exit(127);
  }
  EXPECT_GT(c.pid, 0);
  if (master < 0) {
    close(outp[1]);
    c.out = outp[0];
  } else {
    c.out = master;
    c.piped = false;
  }
  if (l.keys) {
    close(inp[0]);
    c.in = inp[1];
  }
  return c;
}

// Reads what standard output has for up to `ms` milliseconds; false at its end (for a
// terminal: once no process holds its other side).
inline bool drain(child& c, int ms) {
  if (c.eof) return false;
  pollfd p = {c.out, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[65536];
  ssize_t n = read(c.out, buf, sizeof buf);
  if (n > 0) {
    c.got.append(buf, (size_t)n);
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  c.eof = true;
  return false;
}

// Waits for the end of the program, reading its output; a run past `limit` seconds is
// killed and counted as timed out.
inline outcome finish(child& c, double limit = 30) {
  outcome o;
  auto deadline = c.began + std::chrono::duration<double>(limit);
  int st = 0;
  rusage ru = {};
  pid_t done = 0;
  while (done == 0) {
    drain(c, 20);
    done = wait4(c.pid, &st, WNOHANG, &ru);
    if (done == 0 && clk::now() > deadline) {
      o.timedout = true;
      kill(c.pid, SIGKILL);
      done = wait4(c.pid, &st, 0, &ru);
    }
  }
  EXPECT_EQ(done, c.pid);
  o.seconds = std::chrono::duration<double>(clk::now() - c.began).count();
  o.maxrsskb = ru.ru_maxrss;
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  // What is still on its way, to the end of the pipe or terminal.
  for (size_t before = std::string::npos; !c.eof && c.got.size() != before;) {
    before = c.got.size();
    drain(c, 100);
  }
  if (c.piped) close(c.out);
  if (c.in >= 0) close(c.in);
  o.out = c.got;
  std::rewind(c.err);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, c.err)) > 0) o.err.append(buf, n);
  std::fclose(c.err);
  return o;
}

inline outcome run(const launch& l, double limit = 30) {
  child c = start(l);
  return finish(c, limit);
}

// A pseudo-terminal the test holds: `name` for the program, and what it was sent, with the
// terminal's CRLF line ends made plain.
struct pty {
  int master = -1;
  std::string name;
  pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    name = ptsname(master);
  }
  ~pty() { close(master); }
  std::string sent() {
    std::string got;
    for (;;) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) break;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, (size_t)n);
    }
    std::string plain;
    for (size_t i = 0; i < got.size(); ++i)
      if (!(got[i] == '\r' && i + 1 < got.size() && got[i + 1] == '\n')) plain += got[i];
    return plain;
  }
};

// ---- what the simulator prints ----------------------------------------------------------------

// The banner, printed first and, after a run, last.
inline std::string banner() {
  return slurp(std::filesystem::path(ORVANT_FIXTURES) / "e2e" / "banner.out");
}

#ifdef ORVANT_EXAMPLES
// The bytes of examples/`name`.
inline std::string example(const std::string& name) {
  return slurp(std::filesystem::path(ORVANT_EXAMPLES) / name);
}
#endif

// The body lines of an end report, from "x[0]=" to the "s=" line (not included).
inline std::string bodylines(const std::string& out) {
  size_t from = out.find("\nx[0]=");
  size_t to = out.find("\ns=", from == std::string::npos ? 0 : from);
  if (from == std::string::npos || to == std::string::npos) return "(no body lines)";
  return out.substr(from + 1, to - from);
}

// The value of the report's last line, s=..., the elapsed time less one step; NaN without one.
inline double reporteds(const std::string& out) {
  size_t at = out.rfind("\ns=");
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + 3, nullptr);
}
