#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/settings.h"
#include "bodies/state.h"
#include "bodies/table.h"
#include "display/record.h"
#include "display/status.h"
#include "sim/gravity.h"
#include "sim/scheme.h"
#include "tests/literal.h"

using namespace bodies;

using namespace app;
using namespace display;
using namespace sim;

namespace {

// The merges shown on the status screen as the driver shows them, while `shown.plot` is 0.
run_record shown;
struct status_merges final : step_listener {
  void merged(const state& st, int, int) override { info(shown, st); }
};
status_merges on_merge;

// A body table filled by hand; radii follow the radius rule unless set.
struct handtable : state {
  handtable() {
    zo = 1000;
    for (double* c : cols()) std::fill(c, c + cap, 0.0);
  }
  int add(double px, double py, double pz, double mass, double dens, double ux = 0,
          double uy = 0, double uz = 0) {
    ++r;
    x[r] = px, y[r] = py, z[r] = pz, m[r] = mass, ro[r] = dens;
    ra[r] = radius(mass, dens);
    vx[r] = ux, vy[r] = uy, vz[r] = uz;
    return r;
  }
  void step(double dt) {
    h = dt;
    pair_loop(*this, on_merge, true);
  }
  void literal(double dt) {
    h = dt;
    literalstep(*this, on_merge);
  }
  // A pass of the scheme of that name, by the step and by the literal reference.
  void run(const char* scheme, double dt) {
    h = dt;
    find_scheme(scheme)->step(*this, on_merge);
  }
  void literal(const char* scheme, double dt) {
    h = dt;
    if (std::string(scheme) == "leapfrog")
      literal_leapfrog(*this, on_merge);
    else
      literalstep(*this, on_merge);
  }
  // The nine values of one slot.
  std::array<double, 9> body(int a) {
    return {x[a], y[a], z[a], m[a], ro[a], ra[a], vx[a], vy[a], vz[a]};
  }
};

// Runs f with the status screen on (text mode) and returns what it printed.
template <class F>
std::string intext(F f) {
  shown.plot = 0;
  testing::internal::CaptureStdout();
  f();
  std::string out = testing::internal::GetCapturedStdout();
  shown.plot = 1;
  return out;
}

bool same(double p, double q) { return std::memcmp(&p, &q, sizeof p) == 0; }

TEST(Gravity, EmptyAndSingleBody) {
  handtable e;
  EXPECT_EQ(intext([&] { e.step(60); }), "");
  EXPECT_EQ(e.r, -1);

  handtable one;
  one.add(1, 2, 3, 5e10, 2, 0.5, -0.25, 2);
  one.step(4);
  EXPECT_EQ(one.r, 0);
  EXPECT_EQ(one.x[0], 3);
  EXPECT_EQ(one.y[0], 1);
  EXPECT_EQ(one.z[0], 11);
  EXPECT_EQ(one.vx[0], 0.5);
}

TEST(Gravity, TwoBodiesAtRestPullEachOther) {
  handtable t;
  const double d = 1e6, h = 60;
  t.add(0, 0, 0, 1e15, 2);
  t.add(d, 0, 0, 3e12, 1.5);
  t.step(h);
  ASSERT_EQ(t.r, 1);
  EXPECT_NEAR(t.vx[0], gconstant * h * 3e12 / (d * d), 1e-15 * t.vx[0]);
  EXPECT_NEAR(t.vx[1], -gconstant * h * 1e15 / (d * d), -1e-15 * t.vx[1]);
  EXPECT_NEAR(t.m[0] * t.vx[0], -t.m[1] * t.vx[1], 1e-12 * t.m[0] * t.vx[0]);
  EXPECT_EQ(t.vy[0], 0);
  // Both drift by their new velocities in the same step.
  EXPECT_EQ(t.x[0], (double)((ld)t.vx[0] * h));
  EXPECT_EQ(t.x[1], (double)((ld)d + (ld)t.vx[1] * h));
}

TEST(Gravity, RadiiSummingToTheDistanceDoNotMerge) {
  for (double gap : {2.0, std::nextafter(2.0, 0.0)}) {
    handtable t;
    t.add(0, 0, 0, 1, 1);
    t.add(gap, 0, 0, 1, 1);
    t.ra[0] = t.ra[1] = 1;
    t.step(1);
    EXPECT_EQ(t.r, gap == 2.0 ? 1 : 0) << gap;
  }
}

TEST(Gravity, OverlappingPairMergesAndDriftsFromTheCentreOfMass) {
  handtable t;
  t.zo = 1000;
  t.add(0, 0, 0, 3e12, 1.5, 1, 0, 0);
  t.add(100, 0, 0, 1e12, 1.5, -1, 2, 0);
  std::string shown = intext([&] { t.step(10); });
  EXPECT_EQ(shown, " r   : 0\n Zoom: 1000.000000\n");
  ASSERT_EQ(t.r, 0);
  EXPECT_EQ(t.m[0], 4e12);
  EXPECT_EQ(t.vx[0], 0.5);   // (3 - 1) / 4
  EXPECT_EQ(t.vy[0], 0.5);   // 2 / 4
  EXPECT_EQ(t.x[0], 25 + 5);  // centre of mass, then 10 s at 0.5 m/s
  EXPECT_EQ(t.y[0], 5);
  EXPECT_EQ(t.ro[0], 1.5);
  EXPECT_EQ(t.ra[0], radius(4e12, 1.5));
}

TEST(Gravity, MasslessBodyMergesIntoTheMassiveOneExactly) {
  // Awkward values, so that a weighted mean that is not exact would show.
  const double px = 1234.567891, py = -0.1, pz = 3e-7, m = 7.123456789e20, dens = 3.3;
  const double ux = 0.3, uy = -1e3 / 3, uz = 1e-9;
  for (int heavy : {0, 1}) {
    handtable t, alone;
    for (int a = 0; a < 2; ++a) {
      if (a == heavy)
        t.add(px, py, pz, m, dens, ux, uy, uz);
      else
        t.add(px + 1, py, pz, 0, 0.5, 7, 8, 9);
    }
    alone.add(px, py, pz, m, dens, ux, uy, uz);
    t.step(100);
    alone.step(100);
    ASSERT_EQ(t.r, 0);
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(same(t.body(0)[k], alone.body(0)[k])) << k;
  }
}

TEST(Gravity, TwoMasslessBodiesMergeIntoTheirPlainMeans) {
  handtable t;
  t.add(0, 0, 0, 0, 1, 2, 0, 0);
  t.add(0.1, 0.2, 0, 0, 3, 0, 4, 0);
  t.step(1);
  ASSERT_EQ(t.r, 0);
  for (double v : t.body(0)) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(t.m[0], 0);
  EXPECT_EQ(t.ro[0], 2);
  EXPECT_EQ(t.vx[0], 1);
  EXPECT_EQ(t.vy[0], 2);
  EXPECT_EQ(t.x[0], 0.05 + 1);
  EXPECT_EQ(t.y[0], 0.1 + 2);
  EXPECT_EQ(t.ra[0], radius(0, 2));
}

TEST(Gravity, ThreeOverlappingBodiesMergeOnePairPerPass) {
  handtable t;
  for (int a = 0; a < 3; ++a) t.add(a * 10.0, 0, 0, 1e12, 1);
  auto third = t.body(2);
  std::string shown = intext([&] { t.step(1); });
  EXPECT_EQ(shown, " r   : 1\n Zoom: 1000.000000\n");
  ASSERT_EQ(t.r, 1);
  EXPECT_EQ(t.m[0], 2e12);
  // The former last body sits in slot 1, untouched by gravity: it only drifted (at rest).
  for (int k = 0; k < 9; ++k) EXPECT_EQ(t.body(1)[k], third[k]) << k;
  t.step(1);
  EXPECT_EQ(t.r, 0);
  EXPECT_EQ(t.m[0], 3e12);
}

TEST(Gravity, TheBodyMovedIntoAFreedSlotSkipsItsPairWithA) {
  // Bodies 0 and 1 overlap; 2 and 3 are far from everything.
  handtable t;
  t.add(0, 0, 0, 1e12, 1);
  t.add(50, 0, 0, 1e12, 1);
  t.add(0, 1e7, 0, 5e20, 1);
  t.add(3e7, 0, 0, 2e20, 1);
  // Body 3 then pairs with body 2 alone: the same arithmetic as a table of those two.
  handtable pair;
  pair.add(3e7, 0, 0, 2e20, 1);
  pair.add(0, 1e7, 0, 5e20, 1);
  t.step(100);
  pair.step(100);
  ASSERT_EQ(t.r, 2);
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(same(t.body(1)[k], pair.body(0)[k])) << k;
}

TEST(Gravity, OneBodyAbsorbsSeveralInOnePass) {
  // Body 2 overlaps body 0 only once body 0 has grown and moved by absorbing body 1.
  handtable t;
  t.add(0, 0, 0, 8e12, 1);
  t.add(20, 0, 0, 8e12, 1);
  t.add(0, 0, 0, 1e12, 1);
  t.add(0, 0, 1e9, 1, 1);
  double r0 = t.ra[0];
  t.x[2] = 10 + r0 + t.ra[2] + 0.5;  // beyond the first body's reach
  t.step(1e-9);
  ASSERT_EQ(t.r, 1);
  EXPECT_EQ(t.m[0], 17e12);
  EXPECT_GT(t.ra[0], r0);
  EXPECT_EQ(t.z[1], 1e9);  // the far body now in slot 1
}

// Random crowded states falling together: many merges per pass over many passes, massless
// bodies among them, and clumps in which the first body absorbs several others in one pass.
void randomstate(handtable& t, unsigned seed, int n) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  const double box = 3e4 * std::cbrt((double)n);
  for (int a = 0; a < n; ++a) {
    double mass = (gen() % 5 == 0) ? 0.0 : std::ldexp(1 + u(gen), 30 + (int)(gen() % 26));
    double px = box * u(gen), py = box * u(gen), pz = box * u(gen);
    if (a > 0 && gen() % 8 == 0) px = t.x[a - 1] + 1, py = t.y[a - 1], pz = t.z[a - 1];  // clump
    t.add(px, py, pz, mass, 0.5 + 4 * (1 + u(gen)), -px / 2000 + u(gen), -py / 2000 + u(gen),
          -pz / 2000 + u(gen));
  }
}

// Bodies far apart for their size: no pair overlaps for many passes. Some share a coordinate
// with others (separations of exactly 0) and start with velocities of -0, some are massless.
// In a plane all share x and start with vx = -0: every pull along x is 0, and the sign of each
// zero velocity shows whether a pull from a lower slot was subtracted, as the pair loop does.
void sparsestate(handtable& t, unsigned seed, int n, bool plane = false) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int a = 0; a < n; ++a) {
    double mass = (gen() % 6 == 0) ? 0.0 : std::ldexp(1 + u(gen), 40 + (int)(gen() % 20));
    double px = 1e8 * u(gen), py = 1e8 * u(gen), pz = 1e8 * u(gen);
    if (a % 7 == 3) px = t.x[a - 1];
    if (a % 11 == 5) py = t.y[a - 2], pz = t.z[a - 3];
    double ux = a % 5 == 1 ? -0.0 : u(gen), uy = a % 3 == 2 ? -0.0 : u(gen);
    if (plane) px = 5e7, ux = -0.0;
    t.add(px, py, pz, mass, 1 + u(gen) / 2, ux, uy, u(gen));
  }
}

// Every column of the occupied slots, bit for bit.
::testing::AssertionResult sametable(handtable& p, handtable& q) {
  if (p.r != q.r) return ::testing::AssertionFailure() << "r " << p.r << " vs " << q.r;
  for (int k = 0; k < 9; ++k)
    for (int a = 0; a <= p.r; ++a)
      if (!same(p.cols()[k][a], q.cols()[k][a]))
        return ::testing::AssertionFailure() << "column " << k << " slot " << a;
  return ::testing::AssertionSuccess();
}

// The half kick a leapfrog keeps, bit for bit, where either keeps one.
::testing::AssertionResult samekick(handtable& p, handtable& q) {
  if (p.kick_kept != q.kick_kept) return ::testing::AssertionFailure() << "kick kept";
  if (!p.kick_kept) return ::testing::AssertionSuccess();
  for (int a = 0; a <= p.r; ++a)
    if (!same(p.kx[a], q.kx[a]) || !same(p.ky[a], q.ky[a]) || !same(p.kz[a], q.kz[a]))
      return ::testing::AssertionFailure() << "kept kick, slot " << a;
  return ::testing::AssertionSuccess();
}

// The step as the driver runs it, with a number of threads (0: the default).
// The pass spread by the wavefront, or by the chains, at a step of h on that many threads.
bool spread_at(handtable& t, double h, int threads) {
  t.h = h;
  return spread_pass(t, threads);
}
bool chains_at(handtable& t, double h, int threads) {
  t.h = h;
  return chain_pass(t, threads);
}

void stepwith(handtable& t, int threads, double h) {
  set_threads(threads);
  t.step(h);
  set_threads(0);
}

// One seed per test, so that ctest runs them side by side.
class GravitySeed : public testing::TestWithParam<unsigned> {};

TEST_P(GravitySeed, MatchesTheLiteralFormBitForBit) {
  const int threads[] = {1, 2, 0};
  {
    const unsigned seed = GetParam();
    for (int n : {2, 3, 5, 17, 120, 640}) {
      handtable slow, fast[3];
      randomstate(slow, seed * 1000 + n, n);
      for (handtable& f : fast) randomstate(f, seed * 1000 + n, n);
      int most = 0;
      for (int pass = 0; pass < 40 && slow.r > 0; ++pass) {
        int before = slow.r;
        slow.literal(50);
        most = std::max(most, before - slow.r);
        for (int k = 0; k < 3; ++k) {
          stepwith(fast[k], threads[k], 50);
          ASSERT_TRUE(sametable(fast[k], slow)) << "threads " << threads[k] << " seed " << seed
                                                << " n " << n << " pass " << pass;
        }
      }
      if (n >= 120) {
        EXPECT_GT(most, 3) << "several merges in one pass: " << n;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Gravity, GravitySeed, testing::Values(1u, 2u, 3u));

// A scheme and a way of the pull: the softening (0: none) and merging.
struct pull_case {
  const char* scheme;
  bool softened;
  bool merging;
};

class SchemeCase : public testing::TestWithParam<pull_case> {};

TEST_P(SchemeCase, EveryThreadCountAndFormMatchesTheLiteralBitForBit) {
  // Crowded states that merge (or pass through each other), and sparse ones that a pass spreads
  // over threads, on one thread, by either threaded form on 2, 5, 15 and 64, and by the rule.
  const pull_case c = GetParam();
  struct table {
    bool crowded;
    int n;
  };
  const int threads[] = {1, 2, 5, 15, 64};
  const spread_form forms[] = {spread_form::wavefront, spread_form::chains};
  for (table tb : {table{true, 2}, table{true, 5}, table{true, 17}, table{true, 130},
                   table{true, 640}, table{false, 3}, table{false, 8}, table{false, 200},
                   table{false, 640}}) {
    handtable slow;
    if (tb.crowded)
      randomstate(slow, 7 * tb.n, tb.n);
    else
      sparsestate(slow, tb.n, tb.n, tb.n == 200);
    // A softening near the size of the bodies in a crowded state, a small part of the
    // spacing in a sparse one; of full significands, so that a square rounded to double
    // would show.
    slow.soft = c.softened ? (tb.crowded ? 437.123456789 : 3.1234567891e6) : 0;
    slow.merging = c.merging;
    std::vector<handtable> fast(11, slow);
    const int passes = tb.n >= 640 ? 4 : 12;
    int merged = 0;
    for (int pass = 0; pass < passes; ++pass) {
      const int before = slow.r;
      slow.literal(c.scheme, 50);
      merged += before - slow.r;
      for (int k = 0; k < 11; ++k) {
        handtable& f = fast[k];
        const int nt = k < 10 ? threads[k / 2] : 0;
        set_spread_form(k < 10 ? forms[k % 2] : spread_form::by_rule);
        set_threads(nt);
        f.run(c.scheme, 50);
        set_threads(0);
        set_spread_form(spread_form::by_rule);
        ASSERT_TRUE(sametable(f, slow) && samekick(f, slow))
            << c.scheme << " softened " << c.softened << " merging " << c.merging << " n "
            << tb.n << " threads " << nt << " form " << k % 2 << " pass " << pass;
      }
    }
    if (tb.crowded && tb.n >= 130) {
      if (c.merging) {
        EXPECT_GT(merged, 3) << "merges in the crowded state, n " << tb.n;
      } else {
        EXPECT_EQ(merged, 0) << "bodies pass through each other, n " << tb.n;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, SchemeCase,
    testing::Values(pull_case{"kick-drift", true, true}, pull_case{"kick-drift", true, false},
                    pull_case{"leapfrog", false, true}, pull_case{"leapfrog", true, true},
                    pull_case{"leapfrog", true, false}),
    [](const testing::TestParamInfo<pull_case>& i) {
      return std::string(i.param.scheme[0] == 'l' ? "leapfrog" : "kickdrift") +
             (i.param.softened ? "_softened" : "") + (i.param.merging ? "" : "_passing");
    });

// Two bodies on a circular orbit by the leapfrog: the period (the time the separation takes to
// come round to its start, between passes along the line) within 2e-5 of Kepler's at 1000
// passes an orbit and within 1e-6 at 4000, falling as the square of the step; the energy
// error bounded over 100 orbits, as large in the last ten as in the first.
TEST(Gravity, LeapfrogCircularOrbitKeepsKeplersPeriodAndItsEnergy) {
  const double big = 2e30, small = 6e24, a = 1.5e11;
  const double mu = gconstant * (big + small);
  const double v = std::sqrt(mu / a), kepler = 2 * M_PI * std::sqrt(a * a * a / mu);
  auto energy = [&](const handtable& t) {
    const ld dx = (ld)t.x[1] - t.x[0], dy = (ld)t.y[1] - t.y[0];
    ld k = 0;
    for (int i = 0; i < 2; ++i) k += 0.5L * t.m[i] * ((ld)t.vx[i] * t.vx[i] + (ld)t.vy[i] * t.vy[i]);
    return k - (ld)gconstant * big * small / std::sqrt(dx * dx + dy * dy);
  };
  double error[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const int per_orbit = k == 0 ? 1000 : 4000;
    const double h = kepler / per_orbit;
    handtable t;
    const double share = small / (big + small);
    t.add(-a * share, 0, 0, big, 1.4, 0, -v * share, 0);
    t.add(a * (1 - share), 0, 0, small, 5.5, 0, v * (1 - share), 0);
    const ld e0 = energy(t);
    double period = 0, first = 0, last = 0;
    const int orbits = k == 0 ? 100 : 1;
    for (int pass = 1; pass <= orbits * per_orbit + per_orbit / 2; ++pass) {
      const double before = t.y[1] - t.y[0];
      t.run("leapfrog", h);
      const double after = t.y[1] - t.y[0];
      if (period == 0 && before < 0 && after >= 0 && t.x[1] > t.x[0])
        period = h * (pass - 1 + -before / (after - before));
      const double de = (double)std::fabs((energy(t) - e0) / e0);
      if (pass <= 10 * per_orbit) first = std::max(first, de);
      if (pass > (orbits - 10) * per_orbit) last = std::max(last, de);
    }
    ASSERT_EQ(t.r, 1);
    error[k] = std::fabs(period / kepler - 1);
    EXPECT_LT(error[k], k == 0 ? 2e-5 : 1e-6) << per_orbit << " passes an orbit";
    if (k == 0) {
      EXPECT_GT(first, 0);
      EXPECT_LT(first, 1e-4);
      EXPECT_LT(last, 1.5 * first) << "no secular growth of the energy error";
    }
  }
  // A quarter of the step: about a sixteenth of the error.
  EXPECT_GT(error[0] / error[1], 12);
  EXPECT_LT(error[0] / error[1], 20);
}

TEST(Gravity, SpreadPassMatchesTheLiteralFormBitForBit) {
  // Sizes about the small tables' path (up to 8), the tile edges (blocks of 8, 16 and 32 slots,
  // and a last block of two) and the threshold of the threaded path.
  struct state {
    int n;
    bool plane;
  };
  const int threads[] = {1, 2, 3, 8};
  const int chainthreads[] = {1, 2, 5, 15, 64};
  for (state c : {state{2, false}, state{3, true}, state{4, false}, state{5, true},
                  state{6, true}, state{7, false}, state{8, false},
                  state{9, true}, state{16, false}, state{17, false},
                  state{33, true}, state{64, false}, state{97, false}, state{128, true},
                  state{129, false}, state{200, true},
                  state{200, false}, state{250, true}, state{321, false},
                  state{640, false}}) {
    const int n = c.n;
    handtable slow, fast[4], chained[5], driven;
    sparsestate(slow, n, n, c.plane);
    for (handtable& f : fast) sparsestate(f, n, n, c.plane);
    for (handtable& f : chained) sparsestate(f, n, n, c.plane);
    sparsestate(driven, n, n, c.plane);
    const int passes = n > 200 ? 6 : 25;
    for (int pass = 0; pass < passes; ++pass) {
      slow.literal(3600);
      ASSERT_EQ(slow.r, n - 1) << "no merges in these states";
      for (int k = 0; k < 4; ++k) {
        handtable& f = fast[k];
        ASSERT_TRUE(spread_at(f, 3600, threads[k]))
            << "n " << n << " threads " << threads[k];
        ASSERT_TRUE(sametable(f, slow)) << "threads " << threads[k] << " n " << n << " pass "
                                        << pass;
      }
      // The chains: chunks of 8, 4 and 2 bodies and a last one of 1, on one thread to as many
      // as there are chunks.
      for (int k = 0; k < 5; ++k) {
        handtable& f = chained[k];
        const int nt = chainthreads[k];
        ASSERT_TRUE(chains_at(f, 3600, nt))
            << "n " << n << " threads " << nt;
        ASSERT_TRUE(sametable(f, slow)) << "chains, threads " << nt << " n " << n << " pass "
                                        << pass;
      }
      stepwith(driven, 4, 3600);
      ASSERT_TRUE(sametable(driven, slow)) << "n " << n << " pass " << pass;
    }
  }
}

TEST(Gravity, SpreadPassWithAnOverlapLeavesTheTableAlone) {
  // The overlapping pair (a, b) is the first, the last, or one deep in the table; the pass is
  // then the pair loop's, with its merge.
  struct overlap {
    int n, a, b;
  };
  for (overlap o : {overlap{40, 0, 1}, overlap{40, 38, 39}, overlap{640, 0, 1},
                    overlap{640, 638, 639}, overlap{640, 150, 420}, overlap{200, 17, 18}}) {
    for (int threads : {1, 2, 8, 15}) {
      handtable t, slow;
      sparsestate(t, o.n, o.n);
      t.x[o.b] = t.x[o.a] + t.ra[o.a], t.y[o.b] = t.y[o.a], t.z[o.b] = t.z[o.a];
      slow = t;
      handtable before = t;
      EXPECT_FALSE(spread_at(t, 60, threads));
      EXPECT_TRUE(sametable(t, before)) << o.n << " " << o.a << " " << o.b;
      EXPECT_FALSE(chains_at(t, 60, threads));
      EXPECT_TRUE(sametable(t, before)) << "chains " << o.n << " " << o.a << " " << o.b;
      stepwith(t, threads, 60);
      slow.literal(60);
      EXPECT_EQ(t.r, o.n - 2);
      EXPECT_TRUE(sametable(t, slow)) << o.n << " " << o.a << " " << o.b;
    }
  }
}

TEST(Gravity, ThreadedPassWithOverlapsGivesThePairLoopsBits) {
  // Overlapping pairs (a, b) at the first pair, deep in the table, at the last pair; a late row
  // whose tiles the threads may reach after those of a lower overlap; a body that absorbs two
  // in one row; the last slot merged and moved. Two passes: the second meets the merged bodies.
  struct pair {
    int a, b;
  };
  struct state {
    int n;
    std::vector<pair> overlaps;
  };
  const state cases[] = {
      {640, {{0, 1}}},          {640, {{150, 420}}},           {640, {{638, 639}}},
      {640, {{2, 630}, {100, 101}}}, {640, {{200, 201}, {200, 202}}}, {640, {{300, 639}}},
      {640, {{17, 18}, {400, 401}, {637, 638}}}, {200, {{120, 121}}}, {130, {{0, 129}}},
      {129, {{64, 65}}},
      // Chunk edges of the chains: across the first two chunks, inside one, in the last ones.
      {640, {{7, 8}}}, {640, {{8, 15}}}, {640, {{636, 639}}}, {200, {{197, 198}}},
  };
  for (const state& c : cases) {
    handtable start;
    sparsestate(start, c.n, c.n);
    for (pair o : c.overlaps)
      start.x[o.b] = start.x[o.a] + start.ra[o.a], start.y[o.b] = start.y[o.a],
      start.z[o.b] = start.z[o.a];
    handtable slow = start;
    slow.literal(60);
    slow.literal(60);
    ASSERT_LT(slow.r, c.n - 1);
    for (spread_form way : {spread_form::wavefront, spread_form::chains})
      for (int threads : {1, 2, 3, 8, 15}) {
        handtable t = start;
        set_spread_form(way);
        stepwith(t, threads, 60);
        stepwith(t, threads, 60);
        set_spread_form(spread_form::by_rule);
        EXPECT_TRUE(sametable(t, slow)) << "n " << c.n << " first overlap " << c.overlaps[0].a
                                        << " threads " << threads << " form " << (int)way;
      }
  }
}

TEST(Gravity, SchemesTakingTurnsGiveThePairLoopsBits) {
  // Passes by the chains, whose workers may come late, and by the wavefront, which waits for
  // its workers, in turn on the same pool, on numbers of threads that change from pass to pass.
  handtable t, slow;
  sparsestate(t, 320, 320, true);
  slow = t;
  const int threads[] = {15, 3, 8, 15, 2, 15};
  for (int pass = 0; pass < 24; ++pass) {
    set_spread_form(pass % 3 == 2 ? spread_form::wavefront : spread_form::chains);
    stepwith(t, threads[pass % 6], 3600);
    set_spread_form(spread_form::by_rule);
    slow.literal(3600);
    ASSERT_TRUE(sametable(t, slow)) << "pass " << pass;
  }
}

// The state of 640 bodies on threads, where the system refuses some or all of them: the pass
// runs on the threads there are, with the same bits. Exits with 0 when it does.
void underlimit(int resource) {
  if (resource == RLIMIT_NPROC) {
    // The limit does not bind root: become nobody where one can.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                           setuid(65534) != 0))
      _exit(3);
    rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(4);
  } else {
    // Room for no more than a few small stacks beyond what the process holds now.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages == 0) _exit(5);
    const rlim_t bytes = (rlim_t)pages * sysconf(_SC_PAGESIZE) + (4 << 20);
    rlimit lim = {bytes, bytes};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(6);
  }
  static handtable t, slow;
  sparsestate(t, 640, 640);
  sparsestate(slow, 640, 640);
  for (int pass = 0; pass < 3; ++pass) {
    stepwith(t, 8, 3600);
    slow.literal(3600);
  }
  _exit(sametable(t, slow) ? 0 : 1);
}

TEST(Gravity, ThreadsTheSystemRefusesLeaveThePassToTheOthers) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";  // a fresh process, no threads yet
  EXPECT_EXIT(underlimit(RLIMIT_NPROC), testing::ExitedWithCode(0), "") << "process limit";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers reserve more address space than any small limit leaves.
  EXPECT_EXIT(underlimit(RLIMIT_AS), testing::ExitedWithCode(0), "") << "memory limit";
#endif
}

TEST(Gravity, ThreadCountThatIsNotAPositiveIntegerIsRefused) {
  for (const char* bad :
       {"abc", "-3", "0", "3x", " 4", "+2", "1.5", "0x10", "65", "99999999999999999999999"}) {
    setenv("ORVANT_THREADS", bad, 1);
    settings set;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_settings(set), 2) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) +
                  ": ORVANT_THREADS must be a whole number of threads from 1 to 64, not \"" + bad +
                  "\"\n");
  }
  for (const char* good : {"1", "", "64", "007"}) {
    setenv("ORVANT_THREADS", good, 1);
    settings set;
    EXPECT_EQ(read_settings(set), 0) << good;
    start_threads(set.threads);
  }
  EXPECT_EQ(thread_limit(), 7);
  unsetenv("ORVANT_THREADS");
  set_threads(0);
}

}  // namespace
