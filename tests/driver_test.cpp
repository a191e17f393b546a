// The driver run twice and more in one process: each run gives the bytes of a process of its
// own (standard output, the end state, the log), so that nothing of one run (its state, run
// record and study, the step's scratch and thread tuner, the screen's) carries into the next.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/driver.h"
#include "tests/files.h"
#include "tests/run.h"


using namespace app;

namespace {

struct runcase {
  std::string state;  // a file of examples/
  strings env;        // NAME=value settings of the run
  bool log;           // the run writes a log as well
};

// The program's words for a run of `c` in `d`: the state, xy, the end state, a text.
strings words(const tempdir& d, const runcase& c, const std::string& tag) {
  return {(d / c.state).string(), "xy", (d / (tag + ".dat")).string(), "run " + tag};
}

TEST(Driver, RunsInOneProcessGiveTheBytesOfProcessesOfTheirOwn) {
  tempdir d("driver");
  const runcase cases[] = {
      {"cluster.dat", {"ORVANT_THREADS=4"}, false},  // merges, on threads
      {"binary.dat", {"ORVANT_EXACT=1"}, true},      // exact digits and a log
      {"cluster.dat", {}, true},                     // the tuner's threads again, a log
      {"two.dat", {"ORVANT_THREADS=1"}, false},
  };
  for (const runcase& c : cases) d.put(c.state, example(c.state));
  int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  ASSERT_EQ(dup2(null, STDIN_FILENO), STDIN_FILENO);
  close(null);
  setenv("ORVANT_DISPLAY", "memory", 1);
  int k = 0;
  for (const runcase& c : cases) {
    const std::string tag = std::to_string(k++);
    SCOPED_TRACE(c.state + " run " + tag);
    strings env = c.env;
    const std::string log = (d / (tag + ".csv")).string();
    if (c.log) env.push_back("ORVANT_LOG=" + log);

    launch l(words(d, c, tag + "-alone"), d.path());
    l.env = env;
    const outcome alone = run(l);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::string alonelog = c.log ? slurp(log) : "";

    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    strings w = words(d, c, tag + "-alone");  // the same words, so the same echo
    w.insert(w.begin(), "orvant-c");
    std::vector<char*> argv;
    for (std::string& s : w) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string alonestate = slurp(d / (tag + "-alone.dat"));
    std::filesystem::remove(d / (tag + "-alone.dat"));
    testing::internal::CaptureStdout();
    const int status = run_program((int)w.size(), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    for (const std::string& e : env) unsetenv(e.substr(0, e.find('=')).c_str());

    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, alone.out);
    EXPECT_EQ(slurp(d / (tag + "-alone.dat")), alonestate);
    if (c.log) {
      EXPECT_EQ(slurp(log), alonelog);
    }
  }
  unsetenv("ORVANT_DISPLAY");
}

}  // namespace
