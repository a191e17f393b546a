// The main loop on a small state of any values the reader lets through, and any keys, on the
// memory screen. Built so that a point off the screen aborts in putpixel. After every pass:
// the table keeps its invariants (values need not stay finite), r never rises, the record's
// plot and ex are flags, the zoom changes only on a zoom key, and a zoom of zero, infinity or
// NaN draws nothing. Each input is a fresh run: a new state and a new run record.
//
// Input: the key bytes come first; the state is taken from the end (FuzzedDataProvider).

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <memory>

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include "app/run.h"
#include "bodies/state.h"
#include "bodies/table.h"
#include "display/console.h"
#include "display/platform.h"
#include "display/view.h"
#include "fuzz/quiet.h"
#include "study/log.h"

using namespace bodies;
using namespace io;

using namespace app;
using namespace display;
using namespace sim;
using namespace study;

namespace {

constexpr int maxbodies = 8;
constexpr int maxpasses = 200;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "loop_fuzz: %s\n", what);
  std::abort();
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const double doubles[] = {
    0, -0.0, 1, -1, 0.5, 320, -320, 240, -240, 1000, -1000, 5000, 1e6, -1e6, 1.5e11, -1.5e11,
    1e-3, 3e12, 1e15, 6e24, 2e30, 1e42, 1e300, -1e300, DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324,
    -5e-324, 1e-300, 3600, 86400,
};

const float floats[] = {
    0, -0.0f, 1, -1, 0.5f, 1000, -1000, 5000, 1e-30f, 1e30f, FLT_MIN, -FLT_MIN, 1e-45f, -1e-45f,
    FLT_MAX, -FLT_MAX, INFINITY, -INFINITY, NAN, 1.5e11f, 2, 3,
};

// A double from the table above, or any 64 bits; `finite` replaces what is not by 0.
double anydouble(FuzzedDataProvider& in, bool finite) {
  uint8_t sel = in.ConsumeIntegral<uint8_t>();
  double v;
  if (sel & 0x80) {
    uint64_t bits = in.ConsumeIntegral<uint64_t>();
    std::memcpy(&v, &bits, sizeof v);
  } else {
    v = doubles[sel % (sizeof doubles / sizeof doubles[0])];
  }
  if (finite && !std::isfinite(v)) v = 0;
  return v;
}

float anyfloat(FuzzedDataProvider& in) {
  uint8_t sel = in.ConsumeIntegral<uint8_t>();
  if (sel & 0x80) {
    uint32_t bits = in.ConsumeIntegral<uint32_t>();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  return floats[sel % (sizeof floats / sizeof floats[0])];
}

// The screen and the keys back to those of a fresh run.
void reset() {
  closegraph();
  while (kbhit()) getch();
}

// The slots past the last body, poisoned so that AddressSanitizer catches any read of them.
void poison_past(state& st, int n, bool on) {
  for (double* c : st.cols()) {
    if (on) ASAN_POISON_MEMORY_REGION(c + n, sizeof(double) * (cap - n));
    else ASAN_UNPOISON_MEMORY_REGION(c + n, sizeof(double) * (cap - n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quietsession();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int n = in.ConsumeIntegralInRange<int>(0, maxbodies);
  const int proj = in.ConsumeIntegralInRange<int>(0, 8);
  const int passes = in.ConsumeIntegralInRange<int>(1, maxpasses);
  auto st = std::make_unique<state>();
  float& zo = st->zo;
  zo = anyfloat(in);
  st->h = anydouble(in, true);
  double *x = st->x, *y = st->y, *z = st->z, *m = st->m, *ro = st->ro, *ra = st->ra;
  double *vx = st->vx, *vy = st->vy, *vz = st->vz;
  for (int a = 0; a < n; ++a) {
    x[a] = anydouble(in, true);
    y[a] = anydouble(in, true);
    z[a] = anydouble(in, true);
    vx[a] = anydouble(in, true);
    vy[a] = anydouble(in, true);
    vz[a] = anydouble(in, true);
    // What the reader lets through: a mass of at least 0, a positive density, and a quotient
    // within the range of a float.
    m[a] = std::fabs(anydouble(in, true));
    ro[a] = std::fabs(anydouble(in, true));
    if (!(ro[a] > 0)) ro[a] = 1;
    if (radiusarg(m[a], ro[a]) > (ld)FLT_MAX) m[a] = 0;
    ra[a] = radius(m[a], ro[a]);
  }
  const double* const cols[3] = {x, y, z};
  // Slots past the last body read by nothing: ASan catches any.
  poison_past(*st, n, true);

  std::vector<uint8_t> keys = in.ConsumeRemainingBytes<uint8_t>();
  if (keys.size() > (size_t)passes) keys.resize(passes);

  int& r = st->r;
  r = n - 1;
  run_record rec;
  auto sd = std::make_unique<run_study>();
  run_parts run{.st = *st, .rec = rec, .sc = schemes[0], .across = cols[proj / 3],
                .up = cols[proj % 3], .sd = *sd, .pace = 0};
  const int& plot = rec.plot;
  const int& ex = rec.ex;
  if (opengraph()) fail("the memory screen did not open");
  for (uint8_t k : keys) push_key(k);

  for (int p = 0; p < passes && ex != 1; ++p) {
    const int before = r;
    const float zobefore = zo;
    const bool keyed = (size_t)p < keys.size();
    const char key = keyed ? (char)keys[p] : 0;
    forget_drawn();
    pass(run);

    if (r > before || r < -1) fail("r rose or fell below -1");
    if (plot != 0 && plot != 1) fail("plot is not 0 or 1");
    if (ex != 0 && ex != 1) fail("ex is not 0 or 1");
    if (!(keyed && (key == '+' || key == '-')) && !same(zo, zobefore))
      fail("the zoom changed without a zoom key");
    if (!keyed && plot == 1 && (zo == 0 || !std::isfinite(zo)) && screen_drawn())
      fail("drawn at a zoom of zero, infinity or NaN");
    for (int a = 0; a <= r; ++a) {
      if (!(m[a] >= 0)) fail("mass below zero or NaN");
      // A merged mass beyond a double is infinite, and the weighted mean of the densities
      // divided by it is 0, then NaN: only a finite mass keeps a density above zero.
      if (std::isfinite(m[a]) && !(ro[a] > 0)) fail("density not above zero");
      if (!same(ra[a], radius(m[a], ro[a]))) fail("radius is not the radius rule's");
    }
  }
  closegraph(rec);
  reset();
  poison_past(*st, n, false);
  return 0;
}
