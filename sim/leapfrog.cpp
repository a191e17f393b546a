// Kick, drift and kick: half a kick from the pulls at the pass's start positions, the drift by
// the whole step, half a kick from the pulls at the new positions. The pulls are evaluated once
// a pass: those at the new positions are kept in the state for the next pass's first half, so
// that only the run's first pass evaluates them twice. Each half kick is added on its own, so
// that every pass ends with the synchronized velocities a state file holds.
#include "sim/leapfrog.h"

#include "sim/gravity.h"
#include "sim/merge.h"
#include "sim/step.h"

namespace sim {

using namespace bodies;

namespace {

// Hears whether a pass of the pulls met an overlap.
struct overlap_noted final : step_listener {
  bool any = false;
  void merged(const state&, int, int) override { any = true; }
};

// The table the half kicks are summed in: the state's bodies at rest, a step of h / 2. Single
// in the program, as one pass runs at a time.
state halves;

// One loop of the pair loop's merges over the state, in its order; true if it made one.
bool merge_loop(state& st, step_listener& on) {
  bodies t{st.x, st.y, st.z, st.m, st.ra, st.vx, st.vy, st.vz, st.vx, st.vy, st.vz};
  pull_way(t, st);
  bool any = false;
  for (int a = 0; a < st.r; ++a)
    for (int b = a + 1; b <= st.r; ++b) {
      double dx, dy, dz, d;
      if (measure(a, b, t, dx, dy, dz, d)) merge(a, b, st, on), any = true;
    }
  return any;
}

}  // namespace

void evaluate_half_kick(state& st, step_listener& on) {
  for (;;) {
    const int n = st.r + 1;  // the bodies left after the merges so far
    halves.r = st.r;
    halves.h = st.h / 2;
    halves.g = st.g;
    halves.soft = st.soft;
    halves.merging = st.merging;
    for (double* c : {halves.vx, halves.vy, halves.vz}) std::fill(c, c + n, 0.0);
    std::copy(st.x, st.x + n, halves.x);
    std::copy(st.y, st.y + n, halves.y);
    std::copy(st.z, st.z + n, halves.z);
    std::copy(st.m, st.m + n, halves.m);
    std::copy(st.ro, st.ro + n, halves.ro);
    std::copy(st.ra, st.ra + n, halves.ra);
    overlap_noted met;
    pair_loop(halves, met, false);
    if (!met.any) break;
    // The merges come first, every overlapping pair in the pair loop's order, the loop made
    // again until a whole loop makes none; then the pulls of the bodies that are left.
    while (merge_loop(st, on)) {
    }
  }
  const int n = st.r + 1;
  std::copy(halves.vx, halves.vx + n, st.kx);
  std::copy(halves.vy, halves.vy + n, st.ky);
  std::copy(halves.vz, halves.vz + n, st.kz);
  st.kick_kept = true;
}

void half_kick(state& st) {
  for (int a = 0; a <= st.r; ++a) {
    st.vx[a] = (double)((ld)st.vx[a] + (ld)st.kx[a]);
    st.vy[a] = (double)((ld)st.vy[a] + (ld)st.ky[a]);
    st.vz[a] = (double)((ld)st.vz[a] + (ld)st.kz[a]);
  }
}

void leapfrog(state& st, step_listener& on) {
  if (!st.kick_kept) evaluate_half_kick(st, on);
  half_kick(st);
  drift(st);
  evaluate_half_kick(st, on);
  half_kick(st);
}

}  // namespace sim
