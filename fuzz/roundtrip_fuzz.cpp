// A state the reader accepts, run for a few passes under any keys on the memory screen, then
// written: the text must load again with as many bodies, or the writer must refuse it (the
// save that exits 1); it must never write a file that its own reader refuses. Where every
// value's six decimals load, the records are exactly the six-decimal ones, and so are the
// zoom and the step unless six decimals would make them 0; the run length makes the passes
// the run had left. Written in exact digits, the state loads back to the very same bits.
//
// Input: a byte K (the number of key bytes), a byte P (passes, P % 201), K key bytes, and the
// rest is the state file's content.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "bodies/read.h"
#include "bodies/state.h"
#include "bodies/table.h"
#include "bodies/write.h"
#include "display/console.h"
#include "app/run.h"
#include "bodies/state.h"
#include "display/platform.h"
#include "display/view.h"
#include "fuzz/quiet.h"
#include "sim/gravity.h"
#include "study/log.h"

using namespace bodies;
using namespace io;

using namespace app;
using namespace display;
using namespace sim;
using namespace study;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "roundtrip_fuzz: %s\n", what);
  std::abort();
}

// The run's values and the nine columns, each a block of its own on the heap rather than the
// shared state type's adjoining arrays, so that the sanitizer catches a step past a column's
// end.
struct columns {
  float zo = 0, t = 0;
  double h = 0;
  std::vector<double> col[9];
  columns() {
    for (auto& c : col) c.assign(cap, 0);
  }
  double* operator[](int k) { return col[k].data(); }
};

constexpr int refused = -2;  // load's result for a file the reader refuses

// Reads `bytes` as a state file into `tb`: r, or `refused`.
int load(const std::string& bytes, columns& tb) {
  if (bytes.empty()) return refused;
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  if (f == nullptr) fail("fmemopen");
  static state in;
  const bool loaded = !load_state(f, "fuzz.dat", in);
  std::fclose(f);
  if (!loaded) return refused;
  tb.zo = in.zo, tb.t = in.t, tb.h = in.h;
  const std::array<double*, 9> from = in.cols();
  for (int k = 0; k < 9; ++k) std::copy_n(from[k], in.r + 1, tb[k]);
  return in.r;
}

// The columns' state after a run: the elapsed time s, the last slot r.
const state& as_state(const columns& tb, double s, int r) {
  static state st;
  st.zo = tb.zo, st.t = tb.t, st.s = s, st.h = tb.h, st.r = r;
  const std::array<double*, 9> to = st.cols();
  for (int k = 0; k < 9; ++k) std::copy_n(tb.col[k].data(), cap, to[k]);
  return st;
}

// The text as the writer wrote it before it took care of what loads: "%f" throughout.
std::string sixdecimals(const columns& tb, double s, int r) {
  auto c = [&](int k, int a) { return tb.col[k][a]; };
  char buf[2600];
  std::snprintf(buf, sizeof buf, "%f %f %lf", (double)tb.zo,
                (double)((ld)tb.t - (ld)s / 86400.0L), tb.h);
  std::string text = buf;
  for (int a = 0; a <= r; ++a) {
    std::snprintf(buf, sizeof buf, "\n%lf %lf %lf %lf %lf %lf %lf %lf", c(0, a), c(1, a),
                  c(2, a), c(3, a), c(4, a), c(6, a), c(7, a), c(8, a));
    text += buf;
  }
  return text;
}

// The passes of the main loop from s, up to `cap`.
long passesfrom(float t, double s, double h, long cap) {
  long n = 0;
  while ((double)t * 86400.0 >= s && n < cap) {
    s = (double)((ld)s + (ld)h);
    ++n;
  }
  return n;
}

// The header's three texts.
bool header(const std::string& text, std::string (&field)[3]) {
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    size_t end = text.find_first_of(k < 2 ? " " : "\n", at);
    field[k] = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end == std::string::npos && k < 2) return false;
    at = end + 1;
  }
  return true;
}

// The passes of the main loop on the loaded columns, with `keys`: a fresh run of its own (a
// new state and run record), the columns copied in and back. Returns the elapsed time.
double runpasses(columns& tb, int& r, const std::vector<uint8_t>& keys, int passes) {
  auto st = std::make_unique<state>();
  st->zo = tb.zo, st->t = tb.t, st->h = tb.h, st->r = r;
  for (int k = 0; k < 9; ++k) std::copy(tb.col[k].begin(), tb.col[k].end(), st->cols()[k]);
  run_record rec;
  auto sd = std::make_unique<run_study>();
  run_parts run{.st = *st, .rec = rec, .sc = schemes[0], .across = st->x, .up = st->y,
                .sd = *sd, .pace = 0};
  if (opengraph()) fail("the memory screen did not open");
  for (size_t i = 0; i < keys.size() && i < (size_t)passes; ++i) push_key(keys[i]);
  for (int p = 0; p < passes && rec.ex != 1; ++p) pass(run);
  closegraph(rec);
  while (kbhit()) getch();
  tb.zo = st->zo, r = st->r;
  for (int k = 0; k < 9; ++k) std::copy(st->cols()[k], st->cols()[k] + cap, tb.col[k].begin());
  return st->s;
}

bool samebits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool samebits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_threads(1);
  quietsession();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t nkeys = data[0];
  int passes = data[1] % 201;
  if (2 + nkeys > size) nkeys = size - 2;
  std::vector<uint8_t> keys(data + 2, data + 2 + nkeys);
  std::string file(reinterpret_cast<const char*>(data) + 2 + nkeys, size - 2 - nkeys);

  static columns tb;
  int r = load(file, tb);
  if (r == refused) return 0;
  // Many bodies make each pass dear: a few passes show the same.
  if (r >= 16 && passes > 3) passes = 3;

  const double s = runpasses(tb, r, keys, passes);

  failure why;
  std::string text = state_text(as_state(tb, s, r), why);
  const std::string plain = sixdecimals(tb, s, r);
  static columns back;
  const bool plainloads = load(plain, back) == r;
  if (why) {
    if (!text.empty()) fail("a refused state with a text");
    if (plainloads) fail("refused a state whose six decimals load");
    return 0;
  }
  if (load(text, back) != r) fail("saved a state that does not load again");
  std::string got[3], six[3];
  if (!header(text, got) || !header(plain, six)) fail("a header without three fields");
  if (plainloads) {
    if (text.substr(text.find('\n') + 1) != plain.substr(plain.find('\n') + 1) &&
        text.find('\n') != std::string::npos)
      fail("changed the records of a state that loads as it was");
    if (got[0] != six[0] && !(std::strtof(six[0].c_str(), nullptr) == 0 && tb.zo != 0))
      fail("changed the zoom's six decimals");
    if (got[2] != six[2] && !(std::strtod(six[2].c_str(), nullptr) == 0 && tb.h != 0))
      fail("changed the step's six decimals");
  }
  // The passes left, where a float of days can tell them (a few steps, counted one by one).
  constexpr long cap = 1000;
  const long left = passesfrom(tb.t, s, tb.h, cap);
  if (tb.h > 0 && left < cap && (double)tb.t * 86400.0 / tb.h < 1e6 &&
      passesfrom(back.t, 0, back.h, cap) != left)
    fail("the run length written does not make the passes left");

  // Exact digits: the same bits back.
  std::string exact = state_text(as_state(tb, s, r), why, true);
  if (why) fail("exact digits refused a state that six decimals saved");
  if (load(exact, back) != r) fail("exact digits do not load again");
  if (!samebits(back.zo, tb.zo) || !samebits(back.h, tb.h)) fail("exact digits lost a header bit");
  for (int k : {0, 1, 2, 3, 4, 6, 7, 8})
    for (int a = 0; a <= r; ++a)
      if (!samebits(back.col[k][a], tb.col[k][a])) fail("exact digits lost a bit of a body");
  return 0;
}
