/*
 * Pins CubeRoot to stored floats, to std::cbrt and on infinity and NaN, then radius, expected to
 * equal CubeRoot of a quotient, and last how drop closes a gap in a state's nine columns.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bodies/state.h"
#include "bodies/table.h"

using namespace bodies;

namespace {

struct rootcase {
  float arg;
  float want;
};

// Known results of the approximation, bit for bit (not a correctly rounded cube root).
TEST(CubeRoot, KnownValuesBitForBit) {
  const rootcase cases[] = {
      {0.3f, 0.6694329977035522f},   // one float step above the nearest float
      {49.0f, 3.6593055725097656f},  // one float step below 3.6593058
      {10.0f, 2.1544347f},
      {0.001f, 0.1f},
      {0.0f, (float)0.16361612265857542},  // the constant term, not 0
      {1.0f, 1.0f},
      {8.0f, 2.0f},
      {27.0f, 3.0f},
      {64.0f, 4.0f},
      {125.0f, 5.0f},
      {1000.0f, 10.0f},
      {1e9f, 1000.0f},
  };
  for (const rootcase& c : cases) {
    EXPECT_EQ(CubeRoot(c.arg), c.want) << "argument " << c.arg;
  }
  // Proves the 49 case's note: its expected value is the float just below 3.6593058f.
  EXPECT_EQ(std::nextafter(3.6593058f, 0.0f), 3.6593055725097656f);
}

TEST(CubeRoot, WithinOneUlpOverTheExponentRange) {
  // Multiplying by 1.37 spreads about 440 arguments evenly over sixty decades.
  for (float v = 1e-30f; v < 1e30f; v *= 1.37f) {
    float got = CubeRoot(v);
    double exact = std::cbrt((double)v);
    // The bound is the gap from the result to the next float up.
    EXPECT_LT(std::fabs(got - exact), std::nextafter(got, INFINITY) - got) << v;
  }
}

TEST(CubeRoot, NonFinitePassesThrough) {
  EXPECT_EQ(CubeRoot(INFINITY), INFINITY);
  EXPECT_TRUE(std::isnan(CubeRoot(NAN)));
}

TEST(RadiusRule, Examples) {
  // 4000 pi / 3 kg fills a 1 m sphere at 1000 kg/m^3, so density 1.0 counts as 1000.
  EXPECT_EQ(radius(4000 * M_PI / 3, 1.0), 1.0);
  EXPECT_NEAR(radius(1e15, 2.0), 4923.725, 0.001);
  EXPECT_NEAR(radius(3e12, 1.5), 781.593, 0.001);
  // The quotient is rounded once, to float, from extended precision.
  EXPECT_EQ(radius(1e15, 2.0), (double)CubeRoot((float)((1e15L * 3) / (2.0L * fourpi))));
}

TEST(RadiusRule, MasslessBodyHasTheConstantTermAsRadius) {
  EXPECT_EQ(radius(0.0, 1.0), (double)(float)0.16361612265857542);
  EXPECT_EQ(radius(0.0, 1e6), radius(0.0, 0.001));
}

TEST(Removal, LastBodyFillsTheFreedSlot) {
  static state st;
  const auto col = st.cols();
  // Column 3, slot 4 holds 34: each value names its own cell, so a misplaced copy shows.
  for (int k = 0; k < 9; ++k)
    for (int a = 0; a < 6; ++a) col[k][a] = 10 * k + a;
  st.r = 5;
  drop(2, st);
  EXPECT_EQ(st.r, 4);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(col[k][2], 10 * k + 5);
    for (int a : {0, 1, 3, 4}) EXPECT_EQ(col[k][a], 10 * k + a);
  }
  // Slot 4 is now the last, so only r falls and its old values stay beyond r.
  drop(4, st);
  EXPECT_EQ(st.r, 3);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(col[k][4], 10 * k + 4);
}

}  // namespace
