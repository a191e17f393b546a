#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bodies/table.h"
#include "display/console.h"
#include "display/keys.h"
#include "display/options.h"
#include "display/palette.h"
#include "display/platform.h"
#include "display/progress.h"
#include "display/status.h"
#include "display/textscreen.h"
#include "display/view.h"
#include "tests/files.h"
#include "tests/run.h"

using namespace bodies;
using namespace io;

using namespace display;

namespace {

// Every test here runs on the memory screen, with no snapshot and no keys from standard input.
display_options quiet;

// The run record the keys change, as the driver's.
run_record rec;

// A state of r + 1 bodies at zoom zo, for the view, the keys and the status screen.
state table(int r, float zo) {
  state st;
  st.r = r;
  st.zo = zo;
  return st;
}

// The view, the status screen and one key of a table of r + 1 bodies at zoom zo (which the
// key may change).
void draw(const double* x, const double* y, int r, float zo) {
  state st = table(r, zo);
  flatscr(x, y, st);
}
void status(int r, float zo) { info(rec, table(r, zo)); }
int press(int r, char key, float& zo) {
  state st = table(r, zo);
  const int lost = hit(rec, st, key);
  zo = st.zo;
  return lost;
}

class Screen : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    quiet.display = "memory";
    use_options(quiet);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  void SetUp() override {
    rec.plot = 1;
    rec.ex = 0;
    ASSERT_FALSE(opengraph());
  }
  void TearDown() override {
    closegraph();
    rec.plot = 1;
    rec.ex = 0;
  }
  static int lit() {
    int n = 0;
    for (int y = 0; y < scrh; ++y)
      for (int x = 0; x < scrw; ++x) n += getpixel(x, y) != 0;
    return n;
  }
};

struct point {
  double x, y;
  float zo;
  int col, row;  // where it lands; -1 when it is not drawn
};

// The line of figures (the progress line and the title) ends with what the run does that the
// plain program does not, and with nothing for a plain run.
TEST_F(Screen, FiguresLineSaysARunThatIsNotTheDefault) {
  for (const char* kind : {"", "leapfrog, softening 1000 m, merging off"}) {
    run_record rec;
    start_run(rec, 2);
    std::snprintf(rec.figures.kind, sizeof rec.figures.kind, "%s", kind);
    rec.figures.passes = 10, rec.figures.h = 60, rec.figures.s = 600, rec.figures.r = 1;
    char line[400];
    ASSERT_TRUE(progress_due(1e15, line, sizeof line));
    progress_over();
    const std::string shown = line;
    EXPECT_EQ(shown.rfind(", dE/E +0.0e+00") + std::strlen(", dE/E +0.0e+00") +
                  (*kind ? std::strlen(kind) + 2 : 0),
              shown.size())
        << shown;
    if (*kind) {
      EXPECT_EQ(shown.substr(shown.size() - std::strlen(kind) - 2), ", " + std::string(kind));
    }
  }
}

TEST_F(Screen, ProjectsTruncatesAndClips) {
  const double big = 1e6;
  const point cases[] = {
      {1000, 1000, 1000, 321, 239},
      {0, 0, 1000, 320, 240},
      {-320.5, 0, 1, 0, 240},  // column -0.5 truncates to 0
      {-321, 0, 1, -1, -1},    // column -1
      {319.5, 0, 1, 639, 240},
      {320, 0, 1, -1, -1},     // column 640
      {0, 240.5, 1, 320, 0},   // row -0.5
      {0, 241, 1, -1, -1},     // row -1
      {0, -239.5, 1, 320, 479},
      {0, -240, 1, -1, -1},    // row 480
      {0, 240, 1, 320, 0},
      {big * 1000, 0, 1, -1, -1},  // a million pixels off
      {0, -big * 1000, 1, -1, -1},
      {NAN, 0, 1, -1, -1},
      {0, INFINITY, 1, -1, -1},
      {-INFINITY, 0, 1, -1, -1},
      {1e308, -1e308, 1e-38f, -1, -1},  // huge quotients stay finite in extended precision
      {1000, 1000, -1000, 319, 241},    // a negative zoom turns the picture half a turn
      {1, 1, 0, -1, -1},                // zoom 0: infinite or undefined places
      {0, 0, 0, -1, -1},
      {1, 1, INFINITY, -1, -1},         // nor zoom infinity: every body would sit mid-screen
      {0, 0, NAN, -1, -1},
  };
  for (const point& p : cases) {
    cleardevice();
    double x[1] = {p.x}, y[1] = {p.y};
    draw(x, y, 0, p.zo);
    if (p.col < 0) {
      EXPECT_EQ(lit(), 0) << p.x << "," << p.y << " at zoom " << p.zo;
    } else {
      EXPECT_EQ(getpixel(p.col, p.row), 1) << p.x << "," << p.y << " at zoom " << p.zo;
      EXPECT_EQ(lit(), 1);
    }
  }
}

TEST_F(Screen, ColoursBySlotAndTheHigherSlotWins) {
  double x[3] = {0, 0, 5000}, y[3] = {0, 0, 0};
  draw(x, y, 2, 1000);
  EXPECT_EQ(getpixel(320, 240), 2);
  EXPECT_EQ(getpixel(325, 240), 3);
  draw(x, y, -1, 1000);  // no bodies, nothing drawn
  EXPECT_EQ(lit(), 2);
}

TEST_F(Screen, StatusScreenShowsOnlyInTextMode) {
  float zo = 1000;
  testing::internal::CaptureStdout();
  status(2, zo);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  rec.plot = 0;
  testing::internal::CaptureStdout();
  status(2, zo);
  status(0, zo);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " r   : 2\n Zoom: 1000.000000\n r   : 0\n Zoom: 1000.000000\n");
}

// The text console holds what text mode printed since the last clear, as 80 x 25 cells: a line
// of 80 wraps, lines past the last row scroll it up; standard output gets the same text.
TEST_F(Screen, TextConsoleHoldsWhatWasPrintedSinceTheClear) {
  auto row = [](int i) { return std::string((const char*)text_cells().cell[i], text_cols); };
  auto padded = [](const std::string& s) { return s + std::string(text_cols - s.size(), ' '); };
  cprint("stale\n");
  clrscr();
  testing::internal::CaptureStdout();
  cprint(" r   : 2\n Zoom: 1000.000000\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " r   : 2\n Zoom: 1000.000000\n");
  EXPECT_EQ(row(0), padded(" r   : 2"));
  EXPECT_EQ(row(1), padded(" Zoom: 1000.000000"));
  EXPECT_EQ(row(2), padded(""));

  clrscr();
  testing::internal::CaptureStdout();
  cprint((std::string(text_cols, 'a') + "b\n").c_str());  // 81 characters: two rows
  for (int i = 0; i < 30; ++i) cprint(("line " + std::to_string(i) + "\n").c_str());
  testing::internal::GetCapturedStdout();
  // 32 rows were written: the first seven scrolled away, and the last row is the empty one
  // after the final line end.
  EXPECT_EQ(row(0), padded("line 6"));
  EXPECT_EQ(row(text_rows - 2), padded("line 29"));
  EXPECT_EQ(row(text_rows - 1), padded(""));
}

// One key in a mode: the zoom, the mode, the end flag and the text printed afterwards.
struct keycase {
  int plotbefore;
  char key;
  float zoafter;
  int plotafter;
  int exafter;
  const char* printed;
  bool cleared;  // the trail pixel is gone (graphics mode only)
};

TEST_F(Screen, KeysThroughTheirStateTable) {
  const keycase cases[] = {
      {1, '+', 500, 1, 0, "", true},
      {1, '-', 2000, 1, 0, "", true},
      {1, 'e', 1000, 1, 1, "", false},
      {1, 'x', 1000, 0, 0, " r   : 2\n Zoom: 1000.000000\n", false},
      {1, 'E', 1000, 0, 0, " r   : 2\n Zoom: 1000.000000\n", false},
      {1, '=', 1000, 0, 0, " r   : 2\n Zoom: 1000.000000\n", false},
      {1, ' ', 1000, 0, 0, " r   : 2\n Zoom: 1000.000000\n", false},
      {1, '\0', 1000, 0, 0, " r   : 2\n Zoom: 1000.000000\n", false},
      {0, '+', 500, 0, 0, " r   : 2\n Zoom: 500.000000\n", false},
      {0, '-', 2000, 0, 0, " r   : 2\n Zoom: 2000.000000\n", false},
      {0, 'e', 1000, 0, 1, "", false},
      {0, 'x', 1000, 1, 0, "", true},
  };
  for (const keycase& c : cases) {
    if (c.plotbefore == 0) {
      closegraph();
      rec.plot = 0;
    }
    double x[1] = {0}, y[1] = {0};
    if (rec.plot == 1) draw(x, y, 0, 1000);
    float zo = 1000;
    rec.ex = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(press(2, c.key, zo), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << "key " << (int)c.key;
    EXPECT_EQ(zo, c.zoafter) << "key " << (int)c.key;
    EXPECT_EQ(rec.plot, c.plotafter) << "key " << (int)c.key;
    EXPECT_EQ(rec.ex, c.exafter) << "key " << (int)c.key;
    if (rec.plot == 1) {
      EXPECT_EQ(getpixel(320, 240), c.cleared ? 0 : 1) << "key " << (int)c.key;
    }
    // Back to graphics mode for the next case.
    if (rec.plot == 0) {
      ASSERT_FALSE(opengraph());
      rec.plot = 1;
    }
  }
}

TEST_F(Screen, GraphicsThatCannotComeBackEndTheRunInTextMode) {
  float zo = 1000;
  press(2, 'x', zo);
  ASSERT_EQ(rec.plot, 0);
  quiet.display = "nowhere";
  use_options(quiet);
  testing::internal::CaptureStdout();
  int lost = press(2, 'x', zo);
  std::string out = testing::internal::GetCapturedStdout();
  quiet.display = "memory";
  use_options(quiet);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(rec.plot, 0);
  EXPECT_EQ(rec.ex, 1);
  EXPECT_EQ(out.rfind("\n\n  graphresult()!=grOk\n  Graphics error: ", 0), 0u) << out;
}

TEST_F(Screen, ZoomKeysAreExactAndStayDefinedAtTheEnds) {
  float zo = 1000;
  for (int k = 0; k < 30; ++k) press(0, '+', zo);
  EXPECT_EQ(zo, std::ldexp(1000.0f, -30));
  for (int k = 0; k < 30; ++k) press(0, '-', zo);
  EXPECT_EQ(zo, 1000);
  zo = FLT_MAX;
  press(0, '-', zo);
  EXPECT_EQ(zo, INFINITY);
  press(0, '-', zo);
  EXPECT_EQ(zo, INFINITY);
  zo = std::numeric_limits<float>::denorm_min();
  press(0, '+', zo);
  EXPECT_EQ(zo, 0);
  double x[1] = {0}, y[1] = {0};
  draw(x, y, 0, zo);
  EXPECT_EQ(lit(), 0);
}

TEST_F(Screen, KeysAreHandedOutOneByOne) {
  push_key(0);  // a cursor key: 0, then its code
  push_key(72);
  push_key('e');
  std::vector<int> got;
  while (kbhit()) got.push_back(getch());
  EXPECT_EQ(got, (std::vector<int>{0, 72, 'e'}));
  ask_end();
  ASSERT_TRUE(kbhit());
  EXPECT_EQ(getch(), 'e');
  EXPECT_FALSE(kbhit());
}

TEST(Palette, ColoursAboveFifteenNeverReachTheBackground) {
  EXPECT_EQ(colour_of(0), 0);
  EXPECT_EQ(colour_of(15), 15);
  EXPECT_EQ(colour_of(16), 1);
  EXPECT_EQ(colour_of(30), 15);
  EXPECT_EQ(colour_of(31), 1);
  for (int c = 1; c < 700; ++c) EXPECT_NE(colour_of(c), 0);
}

// ---- the binary in memory mode -------------------------------------------------------------

class Binary : public scratch {
 protected:
  Binary() : scratch("display") {}
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // Runs the program in the scratch folder with the given keys on standard input (dir/keys).
  outcome orvant(const strings& args, const std::string& keys, const strings& env = {}) {
    write("keys", keys);
    launch l(args, dir);
    l.infile = (dir / "keys").string();
    l.env = env;
    return run(l);
  }
  // Starts the program in the background; its output goes to dir/out, made afresh.
  child background(const strings& args) {
    std::filesystem::remove(dir / "out");
    launch l(args, dir);
    l.outfile = (dir / "out").string();
    return start(l);
  }
};

TEST_F(Binary, KeyScriptSteersTheRun) {
  // Massless bodies 1 and 2 reach body 0 in the fourth pass, while the status screen shows:
  // 0 absorbs 1, and 2, moved into slot 1, skips its pair with 0 in that pass.
  write("merge.dat", "1000 10 1\n0 0 0 0 1 0 0 0\n-3 0 0 0 1 1 0 0\n3 0 0 0 1 -1 0 0");
  outcome r = orvant({"merge.dat", "xy", "end.dat"}, "+x-e");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, slurp(ORVANT_FIXTURES "/display/keyscript.out"));
  EXPECT_EQ(slurp(dir / "end.dat"), slurp(ORVANT_FIXTURES "/display/keyscript.dat"));
}

TEST_F(Binary, EndOfTheKeysLetsTheRunFinish) {
  write("still.dat", "1000 1 21600\n0 0 0 1 1 0 0 0");
  outcome r = orvant({"still.dat", "xy"}, "++");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" zo=250.000000 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("s=86400.000000\n"), std::string::npos) << r.out;  // all five passes
}

// ORVANT_PACE: the passes no faster than asked, the same bytes as unpaced; a key still ends
// the wait at once (at 0.01 passes per second the second pass would come after 100 s).
TEST_F(Binary, PaceCapsThePassesAndChangesNoByte) {
  write("still.dat", "1000 1 21600\n0 0 0 1 1 0 0 0");  // five passes
  outcome plain = orvant({"still.dat", "xy", "end.dat"}, "");
  const std::string end = slurp(dir / "end.dat");
  auto began = std::chrono::steady_clock::now();
  outcome paced = orvant({"still.dat", "xy", "end.dat"}, "", {"ORVANT_PACE=20"});
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(paced.status, 0);
  EXPECT_EQ(paced.out, plain.out);
  EXPECT_EQ(slurp(dir / "end.dat"), end);
  // The fifth pass is due a quarter second after the first.
  EXPECT_GE(took, std::chrono::milliseconds(250));

  outcome keyed = orvant({"still.dat", "xy"}, "+e", {"ORVANT_PACE=0.01"});
  EXPECT_EQ(keyed.status, 0);
  EXPECT_NE(keyed.out.find(" zo=500.000000 "), std::string::npos) << keyed.out;
  EXPECT_NE(keyed.out.find("s=21600.000000\n"), std::string::npos) << keyed.out;  // two passes

  for (const char* bad : {"ORVANT_PACE=abc", "ORVANT_PACE=0", "ORVANT_PACE=-3", "ORVANT_PACE=inf",
                          "ORVANT_PACE=nan", "ORVANT_PACE=5x"}) {
    outcome refused = orvant({"still.dat", "xy"}, "", {bad});
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_EQ(refused.out.find("s="), std::string::npos) << bad;
  }
}

// A full table of bodies far apart: a pass takes milliseconds, and the run lasts for ages.
std::string fulltable() {
  std::string state = "1e9 100000 60";
  for (int a = 0; a < 640; ++a) {
    state += "\n" + std::to_string(1e7 * (a % 20)) + " " + std::to_string(1e7 * (a / 20)) +
             " 0 1 1 0 0 0";
  }
  return state;
}

TEST_F(Binary, SignalEndsTheRunAsTheEndKeyDoes) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    write("full.dat", fulltable());
    child c = background({"full.dat", "xy", "full.dat"});
    usleep(300000);
    kill(c.pid, sig);
    outcome o = finish(c);
    ASSERT_EQ(o.status, 0) << "signal " << sig << "\n" << o.err;
    std::string out = slurp(dir / "out");
    EXPECT_NE(out.find(" Saving...done\n\nr=639\n"), std::string::npos) << out.substr(0, 400);
    EXPECT_NE(out.find("\n data saved to file full.dat\n"), std::string::npos);
    // The saved file holds the time still to go.
    std::string saved = slurp(dir / "full.dat");
    EXPECT_EQ(saved.rfind("1000000000.000000 99999.", 0), 0u) << saved.substr(0, 60);
  }
}

// Whether the program waits to write into a full pipe (the name of the wait differs between
// kernels).
bool waitsonpipe(pid_t pid) {
  std::string w = slurp("/proc/" + std::to_string(pid) + "/wchan");
  return w.find("pipe_write") != std::string::npos || w.rfind("pipe_wait", 0) == 0;
}

// What a closed terminal (the shell's SIGHUP and the kernel's) and `timeout` (to the process,
// then to its group) send: two signals at once, one wish. The run ends as by "e", whenever the
// second comes within half a second: before the end of the pass, during the save, after it.
TEST_F(Binary, TwoSignalsAtOnceAreOneWish) {
  write("full.dat", fulltable());
  const struct {
    int first, second;
    int us;  // between them
  } cases[] = {{SIGHUP, SIGHUP, 0},     {SIGTERM, SIGTERM, 0},  {SIGINT, SIGTERM, 0},
               {SIGHUP, SIGHUP, 200},   {SIGTERM, SIGHUP, 1000}, {SIGHUP, SIGHUP, 3000},
               {SIGTERM, SIGTERM, 10000}, {SIGINT, SIGINT, 30000}, {SIGHUP, SIGTERM, 100000},
               {SIGTERM, SIGTERM, 300000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.first << " then " << k.second << " after " << k.us
                                      << " us");
    std::filesystem::remove(dir / "end.dat");
    child c = background({"full.dat", "xy", "end.dat"});
    usleep(300000);
    kill(c.pid, k.first);
    if (k.us > 0) usleep(k.us);
    kill(c.pid, k.second);
    outcome o = finish(c);
    ASSERT_EQ(o.status, 0) << o.err;
    std::string out = slurp(dir / "out");
    EXPECT_NE(out.find(" Saving...done\n\nr=639\n"), std::string::npos) << out.substr(0, 400);
    EXPECT_NE(out.find("\n data saved to file end.dat\n"), std::string::npos);
    std::string saved = slurp(dir / "end.dat");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 640);
  }
}

// A second signal more than half a second after the first ends the program at once: here the
// report waits on a pipe that no one reads (the state is saved by then). One within the half
// second does not.
TEST_F(Binary, LaterSecondSignalEndsTheProgramAtOnce) {
  write("full.dat", fulltable());
  for (bool later : {false, true}) {
    SCOPED_TRACE(later ? "later" : "within half a second");
    std::filesystem::remove(dir / "end.dat");
    child c = start(launch({"full.dat", "xy", "end.dat"}, dir));  // standard output not read
    usleep(300000);
    auto first = clk::now();
    kill(c.pid, SIGINT);
    auto deadline = first + std::chrono::seconds(10);
    while (!waitsonpipe(c.pid) && clk::now() < deadline) usleep(1000);
    ASSERT_TRUE(waitsonpipe(c.pid)) << "the report does not wait on the pipe";
    if (!later) {
      ASSERT_LT(clk::now() - first, std::chrono::milliseconds(400)) << "too slow to tell";
      kill(c.pid, SIGTERM);
      usleep(100000);
    } else {
      while (clk::now() - first < std::chrono::milliseconds(600)) usleep(10000);
      kill(c.pid, SIGTERM);
    }
    outcome o = finish(c);
    std::string saved = slurp(dir / "end.dat");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 640);
    if (later) {
      EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
      EXPECT_EQ(o.out.find("\n data saved to file end.dat\n"), std::string::npos);
    } else {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_NE(o.out.find("\n data saved to file end.dat\n"), std::string::npos);
    }
  }
}

// A signal ignored when the program starts stays ignored: nohup's SIGHUP, the SIGINT of a
// background job of a shell without job control. The run goes on until another one comes.
TEST_F(Binary, SignalsIgnoredAtTheStartStayIgnored) {
  write("full.dat", fulltable());
  for (int sig : {SIGHUP, SIGINT, SIGTERM, 0}) {
    SCOPED_TRACE(::testing::Message() << "signal " << sig << (sig == 0 ? " (under nohup)" : ""));
    std::filesystem::remove(dir / "end.dat");
    std::filesystem::remove(dir / "out");
    launch l({"full.dat", "xy", "end.dat"}, dir);
    l.outfile = (dir / "out").string();
    if (sig != 0) {
      l.ignored = {sig};
    } else {
      l.bin = "/usr/bin/nohup";
      l.args.insert(l.args.begin(), ORVANT_BIN);
      if (access(l.bin.c_str(), X_OK) != 0) continue;
    }
    child c = start(l);
    usleep(300000);
    kill(c.pid, sig == 0 ? SIGHUP : sig);
    usleep(300000);
    int st = 0;
    ASSERT_EQ(waitpid(c.pid, &st, WNOHANG), 0) << "the ignored signal ended the program";
    EXPECT_NE(access((dir / "end.dat").c_str(), F_OK), 0) << "the ignored signal ended the run";
    kill(c.pid, sig == SIGTERM ? SIGINT : SIGTERM);
    outcome o = finish(c);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(slurp(dir / "out").find("\n data saved to file end.dat\n"), std::string::npos);
  }
}

// Reads a palette PNG back: width, height and the RGB of every pixel.
bool readpng(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(img));
  w = img.width, h = img.height;
  return png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST_F(Binary, SnapshotHoldsTheTrailsInThePalette) {
  // Massless bodies pull nothing: each moves one pixel per pass, in a straight line.
  std::string state = "1000 " + std::to_string(9 * 60.0 / 86400) + " 60";
  for (int a = 0; a < 17; ++a) {
    state += "\n" + std::to_string(-300000 + 35000 * a) + " " + std::to_string(-12000 * a) +
             " 0 0 1 " + std::to_string(1000.0 / 60) + " 0 0";
  }
  write("trail.dat", state);
  outcome r = orvant({"trail.dat", "xy"}, "", {"ORVANT_SNAPSHOT=" + (dir / "shot.png").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(readpng((dir / "shot.png").string(), w, h, rgb));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[3 * (y * w + x)];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  int lit = 0;
  for (int i = 0; i < w * h; ++i) lit += rgb[3 * i] || rgb[3 * i + 1] || rgb[3 * i + 2];
  EXPECT_EQ(lit, 17 * 10);  // ten passes of seventeen bodies
  for (int a = 0; a < 17; ++a) {
    int c = colour_of(a + 1);
    std::vector<int> want = {palette[c][0], palette[c][1], palette[c][2]};
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(at(320 - 300 + 35 * a + k, 240 + 12 * a), want) << a;
  }
  EXPECT_EQ(at(320 - 300, 240), (std::vector<int>{0, 0, 0}));  // the start is never drawn
}

}  // namespace
