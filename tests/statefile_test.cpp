// The state file reader getdat and writer putdat: layouts that load, refusals with their exact
// messages, the written layout, the round trip, and a save that never destroys the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/save.h"
#include "bodies/read.h"
#include "bodies/state.h"
#include "bodies/table.h"
#include "bodies/passes.h"
#include "bodies/write.h"
#include "io/env.h"
#include "io/say.h"
#include "tests/files.h"

using namespace app;

using namespace bodies;
using namespace io;

namespace {

namespace fs = std::filesystem;

const std::string fixtures = std::string(ORVANT_FIXTURES) + "/reader";

// `text` with every "@" replaced by `name`.
std::string with(const std::string& text, const std::string& name) {
  std::string out;
  for (char c : text) {
    if (c == '@')
      out += name;
    else
      out += c;
  }
  return out;
}

// Slot `a` of the table from the eight values of a record, in file order.
void set(state& tb, int a, const double (&v)[8]) {
  auto col = tb.stored();
  for (int k = 0; k < 8; ++k) col[k][a] = v[k];
}

// Saves as orvant-c does at the end of a run, the elapsed time being `s` and the last slot
// `r`, with no temporary directory, so that a failed save leaves no rescue file there.
int putstate(const state& tb, const std::string& name, double s, int r) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string before = tmp != nullptr ? tmp : "";
  setenv("TMPDIR", "/nonexistent/orvant-test-tmp", 1);
  auto end = std::make_unique<state>(tb);
  end->s = s;
  end->r = r;
  int rc = say_saved(name.c_str(), putdat(name.c_str(), *end, false, save_talk()));
  if (tmp != nullptr)
    setenv("TMPDIR", before.c_str(), 1);
  else
    unsetenv("TMPDIR");
  return rc;
}

struct loaded {
  bool refused;
  int r;
  std::string out;  // what orvant-c prints of the load
  failure why;
};

loaded load(state& tb, const std::string& name) {
  failure why = getdat(name.c_str(), tb);
  testing::internal::CaptureStdout();
  if (why) say(why);
  return {(bool)why, tb.r, testing::internal::GetCapturedStdout(), why};
}

struct saved {
  int rc;
  std::string out;  // what orvant-c prints of the save
};

saved save(const state& tb, const std::string& name, double s, int r) {
  testing::internal::CaptureStdout();
  int rc = putstate(tb, name, s, r);
  return {rc, testing::internal::GetCapturedStdout()};
}

// The two bodies of the hand-written example, with 1 of its 2 days still to go after 86400 s.
const double example[2][8] = {{0, 0, 0, 1e15, 2, 0, 0, 0}, {1e6, 0, 0, 3e12, 1.5, 0, 0.5, 0}};

const char* const example_written =
    "5000.000000 1.000000 60.000000\n"
    "0.000000 0.000000 0.000000 1000000000000000.000000 2.000000 0.000000 0.000000 0.000000\n"
    "1000000.000000 0.000000 0.000000 3000000000000.000000 1.500000 0.000000 0.500000 0.000000";

const char* const example_text = "5000 2 60\n0 0 0 1e15 2 0 0 0\n1e6 0 0 3e12 1.5 0 0.5 0";

void fill_example(state& tb) {
  tb.zo = 5000;
  tb.t = 2;
  tb.h = 60;
  set(tb, 0, example[0]);
  set(tb, 1, example[1]);
}

void expect_example(const state& tb) {
  EXPECT_EQ(tb.zo, 5000.0f);
  EXPECT_EQ(tb.t, 2.0f);
  EXPECT_EQ(tb.h, 60.0);
  for (int a = 0; a < 2; ++a)
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(tb.stored()[k][a], example[a][k]) << "slot " << a << " field " << k;
  EXPECT_EQ(tb.ra[0], radius(1e15, 2));
  EXPECT_EQ(tb.ra[1], radius(3e12, 1.5));
  EXPECT_NEAR(tb.ra[0], 4923.725, 0.001);
  EXPECT_NEAR(tb.ra[1], 781.593, 0.001);
}

// ---- reading -------------------------------------------------------------------------------

TEST(StateFileReader, ExampleReadsAlikeInEveryLayout) {
  for (const char* leaf :
       {"example-three-lines.dat", "example-one-line.dat", "example-one-per-line.dat"}) {
    SCOPED_TRACE(leaf);
    auto tb = std::make_unique<state>();
    loaded got = load(*tb, fixtures + "/" + leaf);
    EXPECT_EQ(got.r, 1);
    EXPECT_EQ(got.out, "");
    expect_example(*tb);
  }
}

// White space and end marks after the last number load normally, with no phantom body.
TEST(StateFileReader, EndingsAfterTheLastNumber) {
  struct ending {
    const char* what;
    std::string bytes;
    int r;
  };
  const std::string ex = example_text;
  const std::string crlf = "5000 2 60\r\n0 0 0 1e15 2 0 0 0\r\n1e6 0 0 3e12 1.5 0 0.5 0";
  const ending cases[] = {
      {"final line break", ex + "\n", 1},
      {"several blank lines and tabs", ex + "\n\n\t \n", 1},
      {"CRLF line ends", crlf + "\r\n", 1},
      {"CRLF without a final line end", crlf, 1},
      {"Ctrl-Z right after the last digit", ex + "\x1A", 1},
      {"CRLF then Ctrl-Z", crlf + "\r\n\x1A", 1},
      {"Ctrl-Z then white space", ex + "\x1A\r\n", 1},
      {"header alone, no white space after it", "5000 2 60", -1},
      {"header alone with a line break", "5000 2 60\n", -1},
      {"header alone with Ctrl-Z", "5000 2 60\r\n\x1A", -1},
  };
  for (const ending& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir("statefile");
    auto tb = std::make_unique<state>();
    loaded got = load(*tb, dir.put("state.dat", c.bytes));
    EXPECT_EQ(got.r, c.r);
    EXPECT_EQ(got.out, "");
    if (c.r == 1) {
      expect_example(*tb);
    } else {
      EXPECT_EQ(tb->zo, 5000.0f);
      EXPECT_EQ(tb->t, 2.0f);
      EXPECT_EQ(tb->h, 60.0);
    }
  }
}

// Every number form that the standard conversion takes, read into the x of one body.
TEST(StateFileReader, NumberForms) {
  struct form {
    std::string text;
    double want;
  };
  const form cases[] = {
      {"1.989e30", 1.989e30},
      {"5000", 5000},
      {"-2.5E-3", -2.5e-3},
      {"+.5", 0.5},
      {"7.", 7},
      {"-0", -0.0},
      {"1e-400", 0},                            // underflows to zero: finite, taken
      {std::string(1020, '0') + "12.5", 12.5},  // 1024 characters, the longest taken
  };
  for (const form& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    tempdir dir("statefile");
    auto tb = std::make_unique<state>();
    loaded got = load(*tb, dir.put("state.dat", "1 1 1\n" + c.text + " 0 0 1 1 0 0 0"));
    ASSERT_EQ(got.r, 0) << got.out;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(tb->x[0], c.want);
    EXPECT_EQ(std::signbit(tb->x[0]), std::signbit(c.want));
  }
}

// zo and t go straight from the decimal to float; rounding through double first would give
// 1 here (1 + 2^-24 is a tie for float), not the float above 1.
TEST(StateFileReader, ZoomAndRunLengthAreRoundedOnceToFloat) {
  const char* const text = "1.00000005960464477539062500001";
  const float up = 1.00000011920928955078125f;  // 1 + 2^-23
  ASSERT_EQ((float)std::strtod(text, nullptr), 1.0f);
  tempdir dir("statefile");
  auto tb = std::make_unique<state>();
  std::string line = std::string(text) + " " + text + " " + text;
  loaded got = load(*tb, dir.put("state.dat", line));
  EXPECT_EQ(got.r, -1);
  EXPECT_EQ(tb->zo, up);
  EXPECT_EQ(tb->t, up);
  EXPECT_EQ(tb->h, 1.0000000596046448);  // 1 + 2^-24, a double
}

TEST(StateFileReader, LimitsOfTheRadiusRuleThatLoad) {
  tempdir dir("statefile");
  auto tb = std::make_unique<state>();
  loaded got = load(*tb, dir.put("state.dat",
                                 "1 1 1\n"
                                 "0 0 0 0 3 0 0 0\n"          // massless: the constant term
                                 "0 0 0 0 1e-320 0 0 0\n"     // massless, denormal density
                                 "0 0 0 -0 2 0 0 0\n"         // negative zero is no negative mass
                                 "0 0 0 1.4e42 1 0 0 0\n"));  // quotient just inside a float
  ASSERT_EQ(got.r, 3) << got.out;
  const double constant = (float)0.16361612265857542;
  EXPECT_EQ(tb->ra[0], constant);
  EXPECT_EQ(tb->ra[1], constant);
  EXPECT_EQ(tb->ra[2], constant);
  EXPECT_EQ(tb->ra[3], radius(1.4e42, 1));
  EXPECT_TRUE(std::isfinite(tb->ra[3]));
  EXPECT_NEAR(tb->ra[3], 6.94e12, 0.01e12);
}

// Each refusal: the bytes of the file, and exactly what is printed ("@" stands for its name).
TEST(StateFileReader, RefusesWhatBreaksTheFormat) {
  struct refusal {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const std::string head = "5000 2 60\n";
  const refusal cases[] = {
      {"empty file", "", "\n state file @: the file is empty\n"},
      {"white space only", " \r\n\t\n", "\n state file @: the file is empty\n"},
      {"header of one number", "5000",
       "\n state file @, header, line 1: only 1 of its 3 numbers (zoom, run length, time step)\n"},
      {"header of two numbers", "5000 2\n",
       "\n state file @, header, line 2: only 2 of its 3 numbers (zoom, run length, time step)\n"},
      {"letter in the header", "5000 x 60",
       "\n state file @, header, line 1: \"x\" is not a number\n"},
      {"comma between numbers", "5000,2 60",
       "\n state file @, header, line 1: \"5000,2\" is not a number\n"},
      {"trailing letters", head + "0 0 0 1.5abc 2 0 0 0",
       "\n state file @, body record 1, line 2: \"1.5abc\" is not a number\n"},
      {"hexadecimal", head + "0x10 0 0 1 2 0 0 0",
       "\n state file @, body record 1, line 2: \"0x10\" is not a number\n"},
      {"exponent without digits", head + "0 0 0 1e+ 2 0 0 0",
       "\n state file @, body record 1, line 2: \"1e+\" is not a number\n"},
      {"no-break space after a number", head + "0 0 0 1 2 0 0 0\xC2\xA0",
       "\n state file @, body record 1, line 2: \"0\\xC2\\xA0\" is not a number\n"},
      {"long word, shortened", head + std::string(50, 'w'),
       "\n state file @, body record 1, line 2: \"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...\" "
       "is not a number\n"},
      {"the line of the bad token, not of its record", head + "0 0 0\n\n1 x 0 0 0",
       "\n state file @, body record 1, line 4: \"x\" is not a number\n"},
      {"last record short, the line of its first number",
       head + "0 0 0 1e15 2 0 0 0\n1e6\n0 0\n3e12 1.5",
       "\n state file @, body record 2, line 3: only 5 of its 8 numbers\n"},
      {"zoom beyond a float", "1e39 2 60",
       "\n state file @, header, line 1: the zoom 1e39 is beyond the range of a float\n"},
      {"run length beyond a float", "5000\n-1e39 60",
       "\n state file @, header, line 2: the run length -1e39 is beyond the range of a float\n"},
      {"time step beyond a double", "5000 2 1e400",
       "\n state file @, header, line 1: the time step 1e400 is beyond the range of a double\n"},
      {"velocity beyond a double", head + "0 0 0 1 2 0 0 1e400",
       "\n state file @, body record 1, line 2: the vz 1e400 is beyond the range of a double\n"},
      {"infinite zoom", "inf 2 60",
       "\n state file @, header, line 1: the zoom inf is not finite\n"},
      {"infinite position", head + "-Infinity 0 0 1 2 0 0 0",
       "\n state file @, body record 1, line 2: the x -Infinity is not finite\n"},
      {"density not a number", head + "0 0 0 1 NaN 0 0 0",
       "\n state file @, body record 1, line 2: the density NaN is not finite\n"},
      {"density zero", head + "0 0 0 1 0 0 0 0",
       "\n state file @, body record 1, line 2: the density 0 is not above zero\n"},
      {"density negative zero", head + "0 0 0 0 -0 0 0 0",
       "\n state file @, body record 1, line 2: the density -0 is not above zero\n"},
      {"density negative", head + "0 0 0 1 -2.5 0 0 0",
       "\n state file @, body record 1, line 2: the density -2.5 is not above zero\n"},
      {"mass negative, CRLF lines counted once",
       "5000 2 60\r\n0 0 0 1 1 0 0 0\r\n\r\n0 0 0 -1 1 0 0 0\r\n",
       "\n state file @, body record 2, line 4: the mass -1 is negative\n"},
      {"quotient just beyond a float", head + "0 0 0 1.5e42 1 0 0 0",
       "\n state file @, body record 1, line 2: the mass 1.5e+42 over the density 1 is too "
       "large for the radius rule\n"},
      {"tiny density", head + "0 0 0 1 1e-300 0 0 0",
       "\n state file @, body record 1, line 2: the mass 1 over the density 1e-300 is too "
       "large for the radius rule\n"},
      {"number of 1025 characters", head + "0 0 0 1 2 0 0\n" + std::string(1021, '0') + "12.5",
       "\n state file @, body record 1, line 3: a number longer than 1024 characters\n"},
      {"record after Ctrl-Z", head + "\x1A\n0 0 0 1 2 0 0 0",
       "\n state file @, body record 1, line 3: \"0\" after the end-of-file mark (Ctrl-Z)\n"},
      {"digits glued to Ctrl-Z in the header", std::string("5000 2\x1A") + "60",
       "\n state file @, header, line 1: \"60\" after the end-of-file mark (Ctrl-Z)\n"},
      {"CR-only line ends, each CR a line", "5000 2 60\r0 0 0 1 1 0 0 0\r\r0 0 0 -1 1 0 0 0\r",
       "\n state file @, body record 2, line 4: the mass -1 is negative\n"},
      {"CR, LF and CRLF mixed", "5000 2 60\r\n0 0 0 1 1 0 0 0\n\r0 0 0 1 x 0 0 0",
       "\n state file @, body record 2, line 4: \"x\" is not a number\n"},
      {"density that underflows", head + "0 0 0 1 1e-99999 0 0 0",
       "\n state file @, body record 1, line 2: the density 1e-99999 is too small for a double: "
       "it reads as 0\n"},
      {"1000 digits beyond a double, shortened", head + "1" + std::string(999, '0') + " 0 0 1 2 0 0 0",
       "\n state file @, body record 1, line 2: the x 1000000000000000000000000000000000000000... "
       "is beyond the range of a double\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir("statefile");
    std::string name = dir.put("state.dat", c.bytes);
    auto tb = std::make_unique<state>();
    loaded got = load(*tb, name);
    EXPECT_TRUE(got.refused);
    EXPECT_EQ(got.out, with(c.message, name));
  }
}

std::string records(int n) {
  std::string text = "5000 2 60";
  for (int a = 0; a < n; ++a)
    text += "\n" + std::to_string(a) + " 0 0 1 2 0 0 " + std::to_string(-a);
  return text;
}

TEST(StateFileReader, HoldsAtMost640Records) {
  tempdir dir("statefile");
  auto tb = std::make_unique<state>();
  loaded full = load(*tb, dir.put("full.dat", records(640) + "\n"));
  EXPECT_EQ(full.r, 639);
  EXPECT_EQ(full.out, "");
  EXPECT_EQ(tb->x[639], 639);
  EXPECT_EQ(tb->vz[639], -639);

  std::string over = dir.put("over.dat", records(641));
  loaded got = load(*tb, over);
  EXPECT_TRUE(got.refused);
  EXPECT_EQ(got.out,
            with("\n state file @, body record 641, line 642: more than 640 body records\n", over));
}

// A refusal points where the file is at fault: the record (from 0; -1 for the header or the
// whole file), the line and the field, with the file as given; its text for standard output is
// its message on a line of its own.
TEST(StateFileReader, RefusalsPointAtTheirRecordLineAndField) {
  struct pointed {
    const char* what;
    std::string bytes;
    int record;
    long line;
    const char* field;
  };
  const std::string head = "5000 2 60\n";
  const pointed cases[] = {
      {"empty file", "", -1, 0, ""},
      {"letter in the header", "5000 x 60", -1, 1, "run length"},
      {"header of two numbers", "5000 2\n", -1, 2, ""},
      {"negative mass", head + "0 0 0 -1 2 0 0 0", 0, 2, "mass"},
      {"density zero in the second record", head + "0 0 0 1 2 0 0 0\n0 0 0 1 0 0 0 0", 1, 3,
       "density"},
      {"density that underflows", head + "0 0 0 1 1e-99999 0 0 0", 0, 2, "density"},
      {"beyond the radius rule, both fields", head + "0 0 0 1.5e42 1 0 0 0", 0, 2, ""},
      {"last record short", head + "0 0 0\n", 0, 2, ""},
      {"velocity beyond a double", head + "0 0 0 1 2 0 0\n1e400", 0, 3, "vz"},
      {"more than 640 body records", records(641), 640, 642, ""},
  };
  for (const pointed& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir("statefile");
    std::string name = dir.put("state.dat", c.bytes);
    auto tb = std::make_unique<state>();
    loaded got = load(*tb, name);
    ASSERT_TRUE(got.refused);
    EXPECT_EQ(got.why.file, name);
    EXPECT_EQ(got.why.record, c.record);
    EXPECT_EQ(got.why.line, c.line);
    EXPECT_EQ(got.why.field, c.field);
    EXPECT_EQ(got.why.err, 0);
    EXPECT_EQ(got.why.out, "\n " + got.why.message + "\n");
    EXPECT_EQ(tb->r, -1);
  }

  tempdir dir("statefile");
  std::string missing = dir / "missing.dat";
  auto tb = std::make_unique<state>();
  failure no = getdat(missing.c_str(), *tb);
  EXPECT_EQ(no.err, ENOENT);
  EXPECT_EQ(no.file, missing);
  EXPECT_EQ(no.record, -1);
  EXPECT_EQ(no.line, 0);
  EXPECT_EQ(no.message, "unable to open file " + missing + ": No such file or directory");
  EXPECT_EQ(no.extra, missing + ": No such file or directory");
}

TEST(StateFileReader, FileThatCannotBeOpenedOrRead) {
  tempdir dir("statefile");
  auto tb = std::make_unique<state>();
  std::string missing = dir / "missing.dat";
  loaded got = load(*tb, missing);
  EXPECT_TRUE(got.refused);
  EXPECT_EQ(got.out, with("\n gd=NULL\n unable to open file @\n", missing));

  // A directory opens for reading but reads fail.
  got = load(*tb, dir.path());
  EXPECT_TRUE(got.refused);
  EXPECT_EQ(got.out, with("\n state file @: read error: Is a directory\n", dir.path()));
}

// The file's name in the reader's own refusals with its control bytes escaped, as tokens' are;
// the text of a file that cannot be opened keeps it as it is where standard output is not a
// terminal (here a captured stream).
TEST(StateFileReader, ControlBytesOfTheNameAreEscaped) {
  tempdir dir("statefile");
  std::string name = dir.put("a\x1B[31mb\tc.dat", "5000 2 x");
  std::string shown = dir / "a\\x1B[31mb\\x09c.dat";
  auto tb = std::make_unique<state>();
  loaded got = load(*tb, name);
  EXPECT_TRUE(got.refused);
  EXPECT_EQ(got.out, "\n state file " + shown + ", header, line 1: \"x\" is not a number\n");

  std::string missing = dir / "\x1B]0;title\x07.dat";
  got = load(*tb, missing);
  EXPECT_TRUE(got.refused);
  EXPECT_EQ(got.out, "\n gd=NULL\n unable to open file " + missing + "\n");

  // The text for a terminal (orvant-gen's standard error) shows the name escaped.
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0) << std::strerror(errno);
  failure shown_there = getdat(missing.c_str(), *tb, terminal);
  close(terminal);
  EXPECT_EQ(shown_there.out,
            "\n gd=NULL\n unable to open file " + (dir / "\\x1B]0;title\\x07.dat").string() + "\n");
}

// What may reach a terminal as it is: printable ASCII and valid UTF-8. Every control (C0, DEL,
// C1 raw or in UTF-8) and every byte outside a valid UTF-8 sequence is escaped, and the
// backslash, so that an escape in the name cannot pass for one made here. For a token, every
// byte but printable ASCII, and the quote it is shown in.
TEST(Escaping, OnlyWhatCannotDriveATerminalStays) {
  struct escape {
    const char* what;
    std::string text, name, token;  // the bytes, shown as a name, shown as a token
  };
  const escape cases[] = {
      {"plain", "run-1.dat", "run-1.dat", "run-1.dat"},
      {"ESC and BEL of an OSC title", "\x1B]0;t\x07", "\\x1B]0;t\\x07", "\\x1B]0;t\\x07"},
      {"tab, NUL, DEL", std::string("\t\0\x7F", 3), "\\x09\\x00\\x7F", "\\x09\\x00\\x7F"},
      {"backslash and quote", "a\\\"b", "a\\x5C\"b", "a\\x5C\\x22b"},
      {"UTF-8 of two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\\xC3\\xA9\\xE2\\x82\\xAC\\xF0\\x9F\\x98\\x80"},
      {"no-break space", "\xC2\xA0", "\xC2\xA0", "\\xC2\\xA0"},
      {"raw C1 CSI", "\x9B" "2J", "\\x9B" "2J", "\\x9B" "2J"},
      {"C1 CSI in UTF-8", "\xC2\x9B" "2J", "\\xC2\\x9B" "2J", "\\xC2\\x9B" "2J"},
      {"first and last C1 in UTF-8", "\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F",
       "\\xC2\\x80\\xC2\\x9F"},
      {"a lone Latin-1 byte", "caf\xE9", "caf\\xE9", "caf\\xE9"},
      {"overlong ESC", "\xC0\x9B", "\\xC0\\x9B", "\\xC0\\x9B"},
      {"overlong of three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF", "\\xE0\\x80\\xAF"},
      {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
      {"cut short at the end", "\xE2\x82", "\\xE2\\x82", "\\xE2\\x82"},
      {"cut short by a control", "\xE2\x1B[m", "\\xE2\\x1B[m", "\\xE2\\x1B[m"},
  };
  for (const escape& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(escaped(c.text), c.name);
    EXPECT_EQ(escaped(c.text, true), c.token);
  }
}

// The two readings of a setting's number: a whole number is decimal digits only, at most its
// limit however many digits; a real number is digits with an optional fraction and exponent,
// finite, nothing else. The nearness of names counts a swap of neighbours as one edit.
TEST(SettingReadings, WholeAndRealNumbers) {
  const std::pair<const char*, long> wholes[] = {
      {"1", 1},   {"64", 64},  {"007", 7},  {"65", -1}, {"0", -1},  {"", -1},
      {"+1", -1}, {"-1", -1},  {" 1", -1},  {"1 ", -1}, {"1.0", -1}, {"0x10", -1},
      {"1e1", -1}, {"99999999999999999999999", -1}, {"00000000000000000000064", 64},
  };
  for (auto [text, n] : wholes) EXPECT_EQ(whole_number(text, 64), n) << '"' << text << '"';
  const std::pair<const char*, double> reals[] = {
      {"0.5", 0.5}, {"2", 2},     {"1e3", 1e3},  {"1E+3", 1e3}, {"2.5e-3", 2.5e-3},
      {".5", 0.5},  {"5.", 5},    {"0", 0},      {"1e308", 1e308},
  };
  for (auto [text, v] : reals) {
    double got = -1;
    EXPECT_TRUE(real_number(text, got)) << text;
    EXPECT_EQ(got, v) << text;
  }
  for (const char* text : {"", " 1", "1 ", "+1", "-1", "0x10", "inf", "nan", "INF", "1e999",
                           "1e", "1e+", ".", "e3", "1,5", "1.5.5", "1e3.5", "\t1"}) {
    double got = -1;
    EXPECT_FALSE(real_number(text, got)) << '"' << text << '"';
    EXPECT_EQ(got, -1) << text;
  }
  EXPECT_EQ(name_distance("ORVANT_LOGS", "ORVANT_LOG"), 1);
  EXPECT_EQ(name_distance("ORVANT_PCAE", "ORVANT_PACE"), 1);
  EXPECT_EQ(name_distance("ORVANT_PACE", "ORVANT_PACE"), 0);
  EXPECT_EQ(name_distance("", "ABC"), 3);
  EXPECT_EQ(name_distance("KITTEN", "SITTING"), 3);
}

// A NUL byte inside a number does not end it early: "6<NUL>0abc" is refused as not a number,
// not read as 6.
TEST(StateFileReader, NulByteInsideANumberIsRefused) {
  tempdir dir("statefile");
  std::string name = dir.put("state.dat", std::string("5000 2 6") + '\0' + "0abc");
  auto tb = std::make_unique<state>();
  loaded got = load(*tb, name);
  EXPECT_TRUE(got.refused);
  EXPECT_EQ(got.out,
            with("\n state file @, header, line 1: \"6\\x000abc\" is not a number\n", name));
}

// ---- writing -------------------------------------------------------------------------------

TEST(StateFileWriter, WritesTheExampleLayout) {
  tempdir dir("statefile");
  auto tb = std::make_unique<state>();
  fill_example(*tb);
  std::string name = dir / "end.dat";
  saved got = save(*tb, name, 86400, 1);
  EXPECT_EQ(got.rc, 0);
  EXPECT_EQ(got.out, "\n Saving...done\n");
  EXPECT_EQ(slurp(name), example_written);

  // No bodies: the header alone, with no line end.
  got = save(*tb, name, 86400, -1);
  EXPECT_EQ(got.rc, 0);
  EXPECT_EQ(slurp(name), "5000.000000 1.000000 60.000000");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"end.dat"});
}

TEST(StateFileWriter, RunLengthStillToGo) {
  struct left {
    float t;
    double s;
    const char* header;
  };
  const left cases[] = {
      {1, 25 * 3600.0, "1.000000 -0.041667 3600.000000"},      // a day at one-hour steps
      {365, 8761 * 3600.0, "1.000000 -0.041667 3600.000000"},  // a year at one-hour steps
      {2.5f, 0, "1.000000 2.500000 3600.000000"},
      {1, 86399.9568, "1.000000 0.000001 3600.000000"},  // subtracted in double: 0.000000
      {1000.1f, 0, "1.000000 1000.099976 3600.000000"},  // the float t, not 1000.1
  };
  for (const left& c : cases) {
    SCOPED_TRACE(c.t);
    tempdir dir("statefile");
    auto tb = std::make_unique<state>();
    tb->zo = 1;
    tb->t = c.t;
    tb->h = 3600;
    std::string name = dir / "end.dat";
    EXPECT_EQ(save(*tb, name, c.s, -1).rc, 0);
    EXPECT_EQ(slurp(name), c.header);
  }
}

std::string fixed(double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}

// What is written reads back as the printed values; radii are derived anew.
// ---- the run length of a run ended early ----------------------------------------------------

// The text of a state of no bodies under this header, the elapsed time being s.
std::string header_text(float zo, float t, double s, double h, failure& why, bool exact = false,
                        std::string* note = nullptr) {
  auto st = std::make_unique<state>();
  st->zo = zo;
  st->t = t;
  st->s = s;
  st->h = h;
  st->r = -1;
  return state_text(*st, why, exact, note);
}

// The passes of the main loop from the elapsed time s, as the driver makes them.
long loop_passes(float t, double s, double h, long cap = 1L << 26) {
  long n = 0;
  while ((double)t * 86400.0 >= s && n < cap) {
    s = (double)((ld)s + (ld)h);
    ++n;
  }
  return n;
}

// A run ended after k passes and loaded again makes the passes it had left, for steps that no
// six decimals of a day divide, stopped at the first pass, in the middle and at the last but
// one, in both modes. Where today's six decimals already give that count they are the text.
TEST(StateFileWriter, RunLengthKeepsThePassesLeft) {
  struct runcase {
    const char* what;
    const char* t;  // the run length as a state file gives it
    double h;
  };
  const runcase cases[] = {
      {"3 s for half a day", "0.5", 3},
      {"7 s for a day", "1", 7},
      {"1000 s for ten days", "10", 1000},
      {"3600 pi s for a hundred days", "100", 3600 * M_PI},
      {"1 ms, 35 passes", "3.99305555e-7", 0.001},
      {"0.1 us, 10 passes (a step six decimals make 0)", "1.1e-11", 1e-7},
  };
  for (const runcase& c : cases) {
    SCOPED_TRACE(c.what);
    const float t = std::strtof(c.t, nullptr);
    const long total = loop_passes(t, 0, c.h);
    ASSERT_GT(total, 3);
    for (long k : {1L, total / 2, total - 1}) {
      SCOPED_TRACE(::testing::Message() << "stopped after pass " << k << " of " << total);
      double s = 0;
      for (long p = 0; p < k; ++p) s = (double)((ld)s + (ld)c.h);
      for (bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact digits" : "six decimals");
        failure why;
        std::string note;
        std::string text = header_text(1000, t, s, c.h, why, exact, &note);
        ASSERT_EQ(why.message, "");
        EXPECT_EQ(note, "");
        char* end = nullptr;
        std::strtof(text.c_str(), &end);
        const float tback = std::strtof(end, &end);
        const double hback = std::strtod(end, &end);
        EXPECT_EQ(*end, '\0') << text;
        EXPECT_EQ(k + loop_passes(tback, 0, hback), total) << text;
        if (exact) {
          EXPECT_EQ(hback, c.h) << text;
        } else {
          char plain[64];
          std::snprintf(plain, sizeof plain, "%f", (double)((ld)t - (ld)s / 86400.0L));
          float plainback = std::strtof(plain, nullptr);
          if (hback == std::strtod(text.c_str() + text.rfind(' ') + 1, nullptr) &&
              k + loop_passes(plainback, 0, hback) == total) {
            EXPECT_NE(text.find(std::string(" ") + plain + " "), std::string::npos) << text;
          }
        }
      }
    }
  }
}

// Where no float of days tells the passes apart (99999 days at one minute), the six decimals
// stay, and the writer says so.
TEST(StateFileWriter, RunLengthBeyondAFloatSaysSo) {
  failure why;
  std::string note;
  std::string text = header_text(1000, 99999.5f, 60 * 30, 60, why, false, &note);
  EXPECT_EQ(text, "1000.000000 99999.479167 60.000000");
  EXPECT_NE(note.find("a float of days cannot tell them apart"), std::string::npos) << note;
}

// The passes counted by the loop's additions, a stretch at a time, against the same loop made
// pass by pass: steps that are and are not a power of 2 (whose sums round differently), steps
// whose half spacing is a tie, run lengths from 10^6 to 10^9 passes, and clocks that start
// inside a run. Pass by pass up to 3 x 10^8 passes; beyond, the count must put the run length
// between the clock of its last pass and the next, each followed pass by pass from a point
// 10^6 passes before it.
TEST(Passes, CountedAsTheLoopAddsThem) {
  struct runcase {
    double h;
    double passes;  // about so many, the run length a float of days near them
    double s;       // the elapsed time the count starts from
  };
  const runcase cases[] = {
      {0.165248422, 1.6e7, 0},   {0.0410249836, 1.45e7, 0}, {21.0589213, 1.2e7, 0},
      {1, 1e6, 0},               {0.1, 1e6, 0},             {60, 1e7, 0},
      {3600 * M_PI, 1e6, 0},     {1e-3, 1e8, 0},            {0.3, 3e8, 0.3},
      {1.0 / 3, 1e8, 7},         {0.75, 2e8, 1e6},          {std::ldexp(3.0, -40), 1e7, 0},
      {1e-3, 1e9, 0},            {0.165248422, 1e9, 0},     {86400, 1e9, 0},
      {7.0 / 3, 5e8, 123.25},
  };
  for (const runcase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "h " << c.h << ", about " << c.passes << " passes from s "
                                      << c.s);
    const float t = (float)(c.passes * c.h / 86400);
    const long double n = passes_left(t, c.s, c.h);
    ASSERT_TRUE(std::isfinite(n));
    if (c.passes <= 3e8) {
      EXPECT_EQ(n, (long double)loop_passes(t, c.s, c.h, 1L << 30));
    } else {
      const double near = clock_after(n - 1e6, c.s, c.h);
      double last = near;
      for (long k = 1; k < 1000000; ++k) last = (double)((ld)last + (ld)c.h);
      EXPECT_EQ(last, clock_after(n - 1, c.s, c.h));
      EXPECT_LE(last, (double)t * 86400.0);
      EXPECT_GT((double)((ld)last + (ld)c.h), (double)t * 86400.0);
    }
  }
  // A clock that stops: at 2^53 s a step of 1 s rounds back to the same double, so a span that
  // reaches it is never passed, one just short of it after 2^53 passes.
  const ld two53 = std::ldexp(1.0L, 53);
  EXPECT_EQ(passes_until(two53 - 1, 0, 1), two53);
  EXPECT_EQ(passes_until(two53, 0, 1), INFINITY);
  EXPECT_EQ(passes_left(1e30f, 0, 1), INFINITY);
  EXPECT_EQ(clock_after(two53, 0, 1), (double)two53);
  EXPECT_EQ(passes_left(1, 0, 0), INFINITY);
  EXPECT_EQ(passes_left(-1, 0, 1), 0);
}

// Whether some float of days makes a run at step h make exactly n passes (n above 0): one
// whose span lies from the clock of the last pass to the next.
bool float_makes(long double n, double h) {
  const double last = clock_after(n - 1, 0, h), next = (double)((ld)last + (ld)h);
  for (float f = std::nextafter((float)(last / 86400), -INFINITY);
       (double)f * 86400.0 < next; f = std::nextafter(f, INFINITY))
    if ((double)f * 86400.0 >= last) return true;
  return false;
}

// The three long runs that the writer once counted by division, stopped early (after one, two
// or three passes) and loaded again: in six decimals and in exact digits, the second leg makes
// what the first left wherever a float of days can (the run of 6.885581970214844 days stopped
// after three passes, and of 30.83960723876953 after one, among them), and where none can the
// writer says so.
TEST(StateFileWriter, LongRunStoppedEarlyKeepsItsPasses) {
  struct runcase {
    const char* t;
    double h;
    long kept;  // passes after which a float of days keeps the rest in exact digits
  };
  const runcase cases[] = {
      {"30.83960723876953", 0.165248422, 1},  // 16,124,463 passes
      {"6.885581970214844", 0.0410249836, 3},  // 14,501,269
      {"2956.638671875", 21.0589213, 2},       // 12,130,422
  };
  for (const runcase& c : cases) {
    SCOPED_TRACE(c.t);
    const float t = std::strtof(c.t, nullptr);
    const long total = loop_passes(t, 0, c.h);
    EXPECT_EQ(passes_left(t, 0, c.h), (long double)total);
    double s = 0;
    for (long k = 1; k <= 3; ++k) {
      s = (double)((ld)s + (ld)c.h);
      for (bool exact : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "stopped after " << k << " passes, "
                                          << (exact ? "exact digits" : "six decimals"));
        failure why;
        std::string note;
        const std::string text = header_text(1000, t, s, c.h, why, exact, &note);
        ASSERT_EQ(why.message, "");
        char* end = nullptr;
        std::strtof(text.c_str(), &end);
        const float tback = std::strtof(end, &end);
        const double hback = std::strtod(end, &end);
        const long made = loop_passes(tback, 0, hback);
        if (exact && k == c.kept) {
          EXPECT_TRUE(float_makes(total - k, hback));
        }
        if (float_makes(total - k, hback)) {
          EXPECT_EQ(k + made, total) << text;
          EXPECT_EQ(note, "");
        } else {
          EXPECT_EQ(note, passes_unkept(made, total - k));
        }
      }
    }
  }
}

// A zoom and a step too small for six decimals are written in the shortest exponent form that
// reads back as them; a run length that six decimals would make 0 likewise.
TEST(StateFileWriter, SmallHeaderValuesKeepTheirValue) {
  failure why;
  EXPECT_EQ(header_text(4e-7f, 1, 0, 1e-7, why), "4e-07 1.000000 1e-07");
  EXPECT_EQ(header_text(-3e-9f, 1, 0, -2.5e-8, why), "-3e-09 1.000000 -2.5e-08");
  // 35 passes of 1 ms, ended after one: 34 left, not the 1 that 0.000000 would give.
  const float t = std::strtof("3.99305555e-7", nullptr);
  std::string text = header_text(1000, t, 0.001, 0.001, why);
  EXPECT_EQ(text.find("1000.000000 0.000000 "), std::string::npos) << text;
  EXPECT_NE(text.find("e-07 0.001000"), std::string::npos) << text;
}

// Exact digits: any state the reader takes, written with them, reads back to the same bits,
// edges of the double and the float included; the layout is the six-decimal one.
TEST(StateFileWriter, ExactDigitsReadBackToTheSameBits) {
  auto tb = std::make_unique<state>();
  tb->zo = 1.4e-45f;  // the least float
  tb->t = -0.0f;
  tb->h = 1.0 / 3;
  const double bodies[][8] = {
      {5e-324, -0.0, DBL_MAX, 1.989e30, 5.5134, 0.1, -DBL_MIN, 1e-310},
      {-DBL_MAX, 2.0 / 3, 123456789.123456789, 0, 1e-300, 29780.123456789, 1e22, -7},
      {M_PI, -M_E, 1e15, 1e-300, 1e-300, 3.0000000000000004, -2.9999999999999996, 0.3},
  };
  tb->r = 2;
  for (int a = 0; a < 3; ++a) set(*tb, a, bodies[a]);
  for (float zo : {1.4e-45f, -0.0f, FLT_MAX, 0.1f, 3.0e-7f}) {
    SCOPED_TRACE(zo);
    tb->zo = zo;
    failure why;
    std::string text = state_text(*tb, why, true);
    ASSERT_EQ(why.message, "");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    auto back = std::make_unique<state>();
    const failure refusal = load_state(f, "exact.dat", *back);
    std::fclose(f);
    ASSERT_FALSE(refusal) << refusal.message;
    ASSERT_EQ(back->r, 2) << text;
    EXPECT_EQ(std::memcmp(&back->zo, &tb->zo, sizeof(float)), 0) << text;
    EXPECT_EQ(std::memcmp(&back->h, &tb->h, sizeof(double)), 0) << text;
    for (int k = 0; k < 8; ++k)
      for (int a = 0; a < 3; ++a)
        EXPECT_EQ(std::memcmp(&back->stored()[k][a], &tb->stored()[k][a], sizeof(double)), 0)
            << "slot " << a << " field " << k << " in " << text;
  }
}

TEST(StateFileWriter, RoundTrip) {
  tempdir dir("statefile");
  auto tb = std::make_unique<state>();
  tb->zo = 4e-7f;  // below 0.0000005: six decimals would make it zero, so in exponent form
  tb->t = 3.3f;
  tb->h = 3600.25;
  const double bodies[3][8] = {
      {1.23456789, -987654.3210987, 2.5e-7, 1e30, 5.5134, 29780.123456789, -4e-7, 1e-9},
      {-1e-7, 0.4999995, 1e15, 0, 1, -0.0000015, 7, 1.5e-6},
      {2.279e11, -3.3e10, 123.0000004, 6.4171e23, 3.9335, 24077, -1, 0.0000005},
  };
  for (int a = 0; a < 3; ++a) set(*tb, a, bodies[a]);
  std::string name = dir / "trip.dat";
  ASSERT_EQ(save(*tb, name, 27000, 2).rc, 0);

  std::string text = slurp(name);
  EXPECT_EQ(text.substr(0, 6), "4e-07 ");
  EXPECT_NE(text.find("\n1.234568 -987654.321099 0.000000 1000000000000000019884624838656.000000 "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find('e', 6), std::string::npos) << "an exponent in " << text;
  EXPECT_NE(text.back(), '\n');

  auto back = std::make_unique<state>();
  loaded got = load(*back, name);
  ASSERT_EQ(got.r, 2) << got.out;
  EXPECT_EQ(back->zo, 4e-7f);
  EXPECT_EQ(back->t, std::strtof(fixed((double)(3.3L - 27000.0L / 86400.0L)).c_str(), nullptr));
  EXPECT_EQ(back->t, std::strtof("2.987500", nullptr));
  EXPECT_EQ(back->h, 3600.25);
  for (int a = 0; a < 3; ++a) {
    for (int k = 0; k < 8; ++k) {
      double want = std::strtod(fixed(bodies[a][k]).c_str(), nullptr);
      EXPECT_EQ(back->stored()[k][a], want) << "slot " << a << " field " << k;
      EXPECT_EQ(std::signbit(back->stored()[k][a]), std::signbit(want))
          << "slot " << a << " field " << k;
    }
    EXPECT_EQ(back->ra[a], radius(back->m[a], back->ro[a])) << "slot " << a;
  }
  EXPECT_EQ(back->ra[1], (double)(float)0.16361612265857542);
}

// Where six decimals would not load again, the writer writes that value in exponent form;
// where no text would, it saves nothing and says which slot and field. Every file it saves
// loads again.
TEST(StateFileWriter, WritesOnlyWhatLoadsAgain) {
  const double inf = INFINITY;
  struct unloadcase {
    const char* what;
    float zo;
    double s;  // elapsed time; the run length is 2 days and the step 60 s
    double body[8];
    const char* line;  // the body's line as written, or null
    const char* why;   // the failed save's reason, or null
  };
  const unloadcase cases[] = {
      {"a density that prints as zero", 5000, 0, {0, 0, 0, 1e15, 1e-7, 0, 0, 0},
       "0.000000 0.000000 0.000000 1000000000000000.000000 1e-07 0.000000 0.000000 0.000000",
       nullptr},
      {"the least density", 5000, 0, {0, 0, 0, 0, 5e-324, 0, 0, 0},
       "0.000000 0.000000 0.000000 0.000000 5e-324 0.000000 0.000000 0.000000", nullptr},
      {"a density whose six decimals break the radius rule", 5000, 0,
       {0, 0, 0, 1.9e36, 1.4e-6, 0, 0, 0},
       "0.000000 0.000000 0.000000 1900000000000000124871396787537051648.000000 1.4e-06 0.000000 "
       "0.000000 0.000000",
       nullptr},
      {"a density written as six decimals where they load", 5000, 0,
       {0, 0, 0, 1, 0.00000051, 0, 0, 0},
       "0.000000 0.000000 0.000000 1.000000 0.000001 0.000000 0.000000 0.000000", nullptr},
      {"an infinite zoom", (float)INFINITY, 0, {0, 0, 0, 1, 1, 0, 0, 0}, nullptr,
       "the zoom inf is not finite"},
      {"a run length beyond a float", 5000, -1e44, {0, 0, 0, 1, 1, 0, 0, 0}, nullptr,
       "the run length still to go 1.15741e+39 is beyond the range of a float"},
      {"a position not a number", 5000, 0, {0, NAN, 0, 1, 1, 0, 0, 0}, nullptr,
       "slot 1: the y nan is not finite"},
      {"an infinite velocity", 5000, 0, {0, 0, 0, 1, 1, 0, 0, -inf}, nullptr,
       "slot 1: the vz -inf is not finite"},
      {"a merged body beyond the radius rule", 5000, 0, {0, 0, 0, 2e42, 1, 0, 0, 0}, nullptr,
       "slot 1: the mass 2e+42 over the density 1 is too large for the radius rule"},
  };
  for (const unloadcase& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir("statefile");
    auto tb = std::make_unique<state>();
    fill_example(*tb);
    tb->zo = c.zo;
    set(*tb, 1, c.body);
    std::string name = dir.put("end.dat", "old");
    saved got = save(*tb, name, c.s, 1);
    if (c.why) {
      EXPECT_EQ(got.rc, 1);
      EXPECT_EQ(got.out, with("\n Saving...failed\n unable to save file @: " + std::string(c.why) +
                                  ", so it would not load again; nothing was saved\n",
                              name));
      EXPECT_EQ(slurp(name), "old");
    } else {
      EXPECT_EQ(got.rc, 0);
      std::string text = slurp(name);
      EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.line);
      auto back = std::make_unique<state>();
      loaded again = load(*back, name);
      EXPECT_EQ(again.r, 1) << again.out;
      // Mass and density read back as the text says: in exponent form, the very double.
      double v[8] = {};
      std::istringstream in(c.line);
      for (double& e : v) in >> e;
      EXPECT_EQ(back->m[1], v[3]);
      EXPECT_EQ(back->ro[1], v[4]);
      if (std::strchr(c.line, 'e')) {
        EXPECT_EQ(back->ro[1], c.body[4]);
      }
    }
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"end.dat"});
  }
}

// A state with no text that loads says where: the slot, as its record (-1 for the header), and
// the field; on a stream nothing is written, and the failure is EINVAL.
TEST(StateFileWriter, RefusalPointsAtTheSlotAndField) {
  struct pointed {
    const char* what;
    float zo;
    double s;
    double body[8];  // slot 1's
    int record;
    const char* field;
  };
  const pointed cases[] = {
      {"an infinite zoom", (float)INFINITY, 0, {0, 0, 0, 1, 1, 0, 0, 0}, -1, "zoom"},
      {"a run length beyond a float", 5000, -1e44, {0, 0, 0, 1, 1, 0, 0, 0}, -1, "run length"},
      {"a position not a number", 5000, 0, {0, NAN, 0, 1, 1, 0, 0, 0}, 1, "y"},
      {"a negative density", 5000, 0, {0, 0, 0, 1, -1, 0, 0, 0}, 1, "density"},
      {"a merged body beyond the radius rule", 5000, 0, {0, 0, 0, 2e42, 1, 0, 0, 0}, 1, ""},
  };
  for (const pointed& c : cases) {
    SCOPED_TRACE(c.what);
    auto tb = std::make_unique<state>();
    fill_example(*tb);
    tb->zo = c.zo;
    tb->s = c.s;
    tb->r = 1;
    set(*tb, 1, c.body);
    failure why;
    EXPECT_EQ(state_text(*tb, why), "");
    EXPECT_EQ(why.record, c.record);
    EXPECT_EQ(why.field, c.field);
    EXPECT_FALSE(why.message.empty());

    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    ASSERT_NE(f, nullptr);
    failure written = write_state(f, *tb);
    std::fclose(f);
    std::free(buf);
    EXPECT_EQ(written.err, EINVAL);
    EXPECT_EQ(written.message, why.message);
    EXPECT_EQ(len, 0u);
  }
}

// ---- what orvant-c says of the save ---------------------------------------------------------

// What `print` puts on standard output when that is a terminal, in raw mode so that its bytes
// come through as they are.
template <class action>
std::string printed_on_terminal(action print) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no terminal: " << std::strerror(errno);
    return "";
  }
  int term = open(ptsname(master), O_RDWR | O_NOCTTY);
  struct termios tio;
  if (term < 0 || tcgetattr(term, &tio) != 0) {
    ADD_FAILURE() << "no terminal: " << std::strerror(errno);
    return "";
  }
  cfmakeraw(&tio);
  tcsetattr(term, TCSANOW, &tio);
  std::fflush(stdout);
  const int kept = dup(STDOUT_FILENO);
  dup2(term, STDOUT_FILENO);
  print();
  std::fflush(stdout);
  dup2(kept, STDOUT_FILENO);
  close(kept);
  close(term);
  std::string out;
  char buf[4096];
  struct pollfd p = {master, POLLIN, 0};
  while (poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, (size_t)n);
  }
  close(master);
  return out;
}

// Where there was no memory left for a failed save's texts, what orvant-c prints asks for none:
// the short form of each failure, the name as standard output shows it (here not a terminal:
// its own bytes), then where the end state went.
TEST(EndSave, ShortFormsWhereNoMemoryWasLeft) {
  using stage = save_result::stage;
  using rescue = save_result::rescue;
  const std::string program = program_invocation_short_name;
  struct brief {
    const char* what;
    stage got;
    int err;
    rescue kept;
    const char* out;
    std::string said;  // on standard error
  };
  const brief cases[] = {
      {"no memory for the text", stage::no_text, ENOMEM, rescue::lost,
       "\n Saving...failed\n unable to save file e\x1B.dat: Cannot allocate memory; nothing was "
       "saved\n",
       program + ": the end state could not be rescued to a file either\n"},
      {"not opened", stage::not_opened, ENOENT, rescue::made,
       "\n wd=NULL\n unable to open file e\x1B.dat\n",
       program + ": the end state is rescued, in exact digits, to /r/e\\x1B.dat.rescued-1.dat\n"},
      {"not written", stage::not_written, ENOSPC, rescue::untried, "failed\n", ""},
  };
  for (const brief& c : cases) {
    SCOPED_TRACE(c.what);
    save_result got;
    got.got = c.got;
    got.why.err = c.err;
    got.kept = c.kept;
    if (c.kept == rescue::made) got.rescue_file = "/r/e\x1B.dat.rescued-1.dat";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = say_saved("e\x1B.dat", got);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.said);
  }

  // On a terminal the name is escaped, as in every other text of a failed save.
  save_result nomemory;
  nomemory.got = stage::no_text;
  nomemory.why.err = ENOMEM;
  testing::internal::CaptureStderr();
  const std::string shown = printed_on_terminal([&] { say_saved("e\x1B.dat", nomemory); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown, "\n Saving...failed\n unable to save file e\\x1B.dat: Cannot allocate memory; "
                   "nothing was saved\n");
}

// ---- writer safety --------------------------------------------------------------------------

// Runs putdat in a child process whose files may not grow beyond `limit` bytes (SIGXFSZ
// ignored, so the write fails with EFBIG); gives its result and what it printed.
saved save_limited(const state& tb, const std::string& name, double s, int r, rlim_t limit) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, std::strerror(errno)};
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(99);
    int rc = putstate(tb, name, s, r);
    std::fflush(stdout);
    _exit(rc);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

void fill_bodies(state& tb, int n) {
  tb.zo = 1000;
  tb.t = 10;
  tb.h = 60;
  for (int a = 0; a < n; ++a) {
    double v[8] = {1e6 * a, -2e6 * a, 3e5, 1e24 + a, 5.5, 100.0 * a, 0.5, -0.25};
    set(tb, a, v);
  }
}

TEST(StateFileWriterSafety, FailedWriteLeavesTheOldFileAlone) {
  tempdir dir("statefile");
  const std::string old = example_written;
  std::string name = dir.put("end.dat", old);
  auto tb = std::make_unique<state>();
  fill_bodies(*tb, 5);  // about 400 bytes

  saved got = save_limited(*tb, name, 0, 4, 64);
  EXPECT_EQ(got.rc, 1);
  EXPECT_EQ(got.out,
            with("\n Saving...failed\n unable to write file @: File too large; nothing was saved\n",
                 name));
  EXPECT_EQ(slurp(name), old);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"end.dat"});

  // The same save without the limit replaces the file.
  got = save_limited(*tb, name, 0, 4, RLIM_INFINITY);
  EXPECT_EQ(got.rc, 0);
  EXPECT_EQ(got.out, "\n Saving...done\n");
  auto back = std::make_unique<state>();
  EXPECT_EQ(load(*back, name).r, 4);
  EXPECT_EQ(back->m[4], 1e24 + 4);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"end.dat"});
}

TEST(StateFileWriterSafety, DeviceIsWrittenDirectly) {
  auto tb = std::make_unique<state>();
  fill_example(*tb);
  tempdir dir("statefile");

  // A device that is always full. Whoever may make device nodes (root) writes to a node of
  // its own, so that a writer that wrongly renamed a file over the device could never replace
  // the system's /dev/full; anyone else cannot rename anything in /dev.
  std::string full = "/dev/full";
  if (geteuid() == 0) {
    full = dir / "full";
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
      GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
    int fd = open(full.c_str(), O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "device nodes do not open here: " << std::strerror(errno);
    close(fd);
  }
  saved got = save(*tb, full, 86400, 1);
  EXPECT_EQ(got.rc, 1);
  EXPECT_EQ(got.out, with("\n Saving...failed\n unable to write file @: No space left on device; "
                          "nothing was saved\n",
                          full));
  struct stat st;
  ASSERT_EQ(lstat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  if (geteuid() == 0) {
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"full"});
  }
}

// A named pipe: the bytes go down the pipe, which stays a pipe, and no file appears.
TEST(StateFileWriterSafety, PipeIsWrittenDirectly) {
  auto tb = std::make_unique<state>();
  fill_example(*tb);
  tempdir dir("statefile");
  std::string pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // A reader, so that opening the pipe to write does not wait.
  int rd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  saved got = save(*tb, pipe, 86400, 1);
  EXPECT_EQ(got.rc, 0);
  EXPECT_EQ(got.out, "\n Saving...done\n");
  std::string sent;
  char buf[4096];
  ssize_t n;
  while ((n = read(rd, buf, sizeof buf)) > 0) sent.append(buf, (size_t)n);
  close(rd);
  EXPECT_EQ(sent, example_written);
  struct stat st;
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(StateFileWriterSafety, TargetThatCannotBeOpened) {
  tempdir dir("statefile");
  auto tb = std::make_unique<state>();
  fill_example(*tb);

  std::string missing = dir / "missing/end.dat";
  saved got = save(*tb, missing, 0, 1);
  EXPECT_EQ(got.rc, 1);
  EXPECT_EQ(got.out, with("\n wd=NULL\n unable to open file @\n", missing));

  ASSERT_TRUE(fs::create_directory(dir / "sub"));
  got = save(*tb, dir / "sub", 0, 1);
  EXPECT_EQ(got.rc, 1);
  EXPECT_EQ(got.out, with("\n wd=NULL\n unable to open file @\n", dir / "sub"));
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_TRUE(listing(dir / "sub").empty());
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"sub"});
}

TEST(StateFileWriterSafety, ReadOnlyFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  tempdir dir("statefile");
  std::string name = dir.put("end.dat", "old");
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  auto tb = std::make_unique<state>();
  fill_example(*tb);
  saved got = save(*tb, name, 0, 1);
  EXPECT_EQ(got.rc, 1);
  EXPECT_EQ(got.out, with("\n wd=NULL\n unable to open file @\n", name));
  EXPECT_EQ(slurp(name), "old");
  // Nothing replaced; the end state is rescued into a new file beside it.
  const std::vector<std::string> files = listing(dir.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], "end.dat");
  EXPECT_EQ(files[1].rfind("end.dat.rescued-", 0), 0u) << files[1];
}

TEST(StateFileWriterSafety, SameFileAsInputAndOutput) {
  tempdir dir("statefile");
  std::string name = dir.put("run.dat", slurp(fixtures + "/example-three-lines.dat"));
  auto tb = std::make_unique<state>();
  ASSERT_EQ(load(*tb, name).r, 1);
  ASSERT_EQ(save(*tb, name, 86400, 1).rc, 0);
  EXPECT_EQ(slurp(name), example_written);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"run.dat"});

  auto back = std::make_unique<state>();
  EXPECT_EQ(load(*back, name).r, 1);
  EXPECT_EQ(back->t, 1.0f);
  EXPECT_EQ(back->vy[1], 0.5);
}

TEST(StateFileWriterSafety, SymbolicLinkIsWrittenThrough) {
  tempdir dir("statefile");
  ASSERT_TRUE(fs::create_directory(dir / "data"));
  std::string real = dir / "data/real.dat";
  ASSERT_EQ(symlink("data/real.dat", (dir / "link.dat").c_str()), 0);
  ASSERT_EQ(symlink("link.dat", (dir / "chain.dat").c_str()), 0);
  auto tb = std::make_unique<state>();
  fill_example(*tb);

  for (const char* leaf : {"link.dat", "chain.dat"}) {  // a link, and a link to a link
    SCOPED_TRACE(leaf);
    dir.put("data/real.dat", "old");
    ASSERT_EQ(save(*tb, dir / leaf, 86400, 1).rc, 0);
    EXPECT_EQ(slurp(real), example_written);
    EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
    EXPECT_TRUE(fs::is_symlink(dir / "chain.dat"));
    EXPECT_EQ(fs::read_symlink(dir / "link.dat"), "data/real.dat");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"chain.dat", "data", "link.dat"}));
    EXPECT_EQ(listing(dir / "data"), std::vector<std::string>{"real.dat"});
  }

  // A failed save through the link leaves the file it names as it was.
  fill_bodies(*tb, 5);
  saved got = save_limited(*tb, dir / "link.dat", 0, 4, 64);
  EXPECT_EQ(got.rc, 1);
  EXPECT_EQ(got.out, with("\n Saving...failed\n unable to write file @: File too large; nothing "
                          "was saved\n",
                          dir / "link.dat"));
  EXPECT_EQ(slurp(real), example_written);
  EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
  EXPECT_EQ(listing(dir / "data"), std::vector<std::string>{"real.dat"});
}

TEST(StateFileWriterSafety, PermissionBitsAreKept) {
  tempdir dir("statefile");
  auto tb = std::make_unique<state>();
  fill_example(*tb);
  for (mode_t mode : {0640, 0604, 0600}) {
    SCOPED_TRACE(mode);
    std::string name = dir.put("end.dat", "old");
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
    ASSERT_EQ(save(*tb, name, 0, 1).rc, 0);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }

  // A new file gets what the umask leaves of 0666, as a plain create would.
  mode_t was = umask(027);
  saved got = save(*tb, dir / "new.dat", 0, 1);
  umask(was);
  ASSERT_EQ(got.rc, 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"end.dat", "new.dat"}));
}

// A link whose file does not exist yet stays a link, and the file it names is created, as
// opening the link would.
TEST(StateFileWriterSafety, DanglingLinkCreatesTheFileItNames) {
  tempdir dir("statefile");
  ASSERT_EQ(symlink("real.dat", (dir / "link.dat").c_str()), 0);
  auto tb = std::make_unique<state>();
  fill_example(*tb);
  ASSERT_EQ(save(*tb, dir / "link.dat", 86400, 1).rc, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
  EXPECT_EQ(slurp(dir / "real.dat"), example_written);
}

// A name that the file system accepts, though a temporary name made by adding a suffix to it
// would be too long, is saved to.
TEST(StateFileWriterSafety, LongestFileNameCanBeSaved) {
  tempdir dir("statefile");
  std::string name = dir.put(std::string(250, 'a'), "old");
  auto tb = std::make_unique<state>();
  fill_example(*tb);
  saved got = save(*tb, name, 86400, 1);
  EXPECT_EQ(got.rc, 0);
  EXPECT_EQ(got.out, "\n Saving...done\n");
  EXPECT_EQ(slurp(name), example_written);
}

// An empty name is reported as a file that cannot be opened, not as a failed write.
TEST(StateFileWriterSafety, EmptyNameCannotBeOpened) {
  auto tb = std::make_unique<state>();
  fill_example(*tb);
  saved got = save(*tb, "", 0, 1);
  EXPECT_EQ(got.rc, 1);
  EXPECT_EQ(got.out, "\n wd=NULL\n unable to open file \n");
}

}  // namespace
