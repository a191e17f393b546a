// Internal to the step: what its files share, and nothing outside sim/ includes it. The row
// helpers that the one-thread pass (gravity.cpp) and the threaded pass (spread.cpp) run in their
// hot loops, and the calls each of those files makes into the other. The helpers are private to
// each file that includes this, as they were when both passes lived in one file, so that the
// compiler inlines and lays them out alike in both.
#pragma once

#include <algorithm>
#include <cmath>

#include "bodies/state.h"
#include "bodies/table.h"
#include "sim/scheme.h"

namespace sim {

using namespace bodies;

// The separations and distances of one row of pairs (a, b), indexed by b. Formed ahead of the
// row's divisions, so that the divider does not wait for the chain of rounded stores that
// leads to each distance.
struct row_buffer {
  double dx[cap], dy[cap], dz[cap], d[cap];
};

// The row buffer of the passes on the calling thread. The step's other scratch (the set-up of
// the wavefront and of the chains, their side columns) is single in the program: one pass runs
// at a time, and each pass sets its scratch up anew, so that nothing is carried from one pass
// or one run to the next.
row_buffer& main_row();

// What a pass reads of the table, and the velocity columns it changes: those of the body a of
// a row, and those of the bodies b. In a pass on one thread both are the table's own columns;
// in a spread pass they point into the side columns, one block at a time.
// With a softening, the pull takes the softened distance and the overlap test, while merging
// is on, the plain one.
struct bodies {
  const double *x, *y, *z, *m, *ra;
  double *vx, *vy, *vz;
  double *avx, *avy, *avz;
  double soft = 0;      // the state's softening
  bool merging = true;  // the state's merging
};

// The pull's way of the state, set into a pass's bodies.
inline void pull_way(bodies& t, const state& st) {
  t.soft = st.soft;
  t.merging = st.merging;
}

// The pair loop from row a0 on, the rows above it done: pairs (a, b) with a >= a0 in the pair
// loop's order, merges included, then the drift if asked (gravity.cpp).
void serial_from(int a0, state& st, step_listener& on, bool then_drift);

// A threaded form of the pass, for a pass that may hold overlaps: `whole` makes the pass on the
// threads (with the drift if asked) and returns n when no pair overlaps, else the lowest row
// it found to overlap, with the state as it was; `above` makes the pairs of the rows above a0
// alone, their pulls in the table's velocities.
struct threaded_form {
  int (*whole)(state& st, bool then_drift, int threads);
  void (*above)(state& st, int a0, int threads);
};
struct threaded_ask {
  bool then_drift;
  int threads;
};
// The pass by that form while no overlap is found; else the rows above the first one with an
// overlap by that form, the rest on this thread (gravity.cpp).
void merging_on_threads(const threaded_form& form, state& st, step_listener& on,
                        const threaded_ask& ask);

// A pass on `threads` threads that may hold overlaps, by the wavefront of tiles (spread.cpp)
// or by the chains of pulls of each body (chains.cpp).
void spread_merging(state& st, step_listener& on, bool then_drift, int threads);
void chains_merging(state& st, step_listener& on, bool then_drift, int threads);

#define ORVANT_INLINE inline __attribute__((always_inline))

namespace {

// A double rounded on the x87 unit goes through memory. `stored` makes the compiler keep it
// where it was stored and read it back from there, instead of passing every rounding of the
// loop through one spill slot: loads from that one slot wait on each other, and a loop forming
// distances ran about three times slower.
ORVANT_INLINE void stored(double& v) { asm("" : "+m"(v)); }

// The overlap test: two bodies whose radii together pass their distance d touch.
ORVANT_INLINE bool touching(double raa, double rab, double d) {
  return (ld)raa + (ld)rab > (ld)d;
}

// Separation and distance of the pair (a, b); true if they overlap. With a softening eps, d is
// the softened distance sqrt(d * d + eps * eps), the sum rounded before the root as the square
// of the plain one is; the overlap test, made only while merging, takes the plain distance.
ORVANT_INLINE bool measure(int a, int b, const bodies& t, double& dx, double& dy, double& dz,
                           double& d) {
  dx = (double)((ld)t.x[b] - (ld)t.x[a]);
  stored(dx);
  dy = (double)((ld)t.y[b] - (ld)t.y[a]);
  stored(dy);
  dz = (double)((ld)t.z[b] - (ld)t.z[a]);
  stored(dz);
  const ld s2 = ((ld)dx * dx + (ld)dy * dy) + (ld)dz * dz;
  if (__builtin_expect(t.soft == 0 && t.merging, 1)) {
    const double sq = (double)s2;
    d = (double)sqrtl((ld)sq);
    stored(d);
    return touching(t.ra[a], t.ra[b], d);
  }
  const double sq = (double)(s2 + (ld)t.soft * t.soft);
  d = (double)sqrtl((ld)sq);
  stored(d);
  if (!t.merging) return false;
  const double plain = (double)s2;
  // The plain distance is the root of `plain` rounded once: radii whose sum is short of the
  // root by far more than that rounding do not touch, and need no root. Else (and for a NaN)
  // the test as the plain pull makes it.
  const ld reach = (ld)t.ra[a] + (ld)t.ra[b];
  if (reach * reach < (ld)plain * (1 - 1e-14L)) return false;
  return touching(t.ra[a], t.ra[b], (double)sqrtl((ld)plain));
}

// The same into entry b of the row.
ORVANT_INLINE bool separate(int a, int b, const bodies& t, row_buffer& w) {
  return measure(a, b, t, w.dx[b], w.dy[b], w.dz[b], w.d[b]);
}

// A body's running velocity, rounded to double after every pull as the table stores it.
struct velocity {
  double x, y, z;
};

// The separation and distance of a pair, as formed and stored (doubles); each is widened
// where it enters a formula.
struct pair_sep {
  double dx, dy, dz, d;
};

ORVANT_INLINE pair_sep taken(const row_buffer& w, int k) { return {w.dx[k], w.dy[k], w.dz[k], w.d[k]}; }

// Gravity exchange of the pair (a, b) from its separation and distance. Body a's running
// velocity `av` is rounded to double after every pull, as it is stored in the table.
ORVANT_INLINE void exchange(ld mahg, ld hg, velocity& av, int b, const pair_sep& p,
                            const bodies& t) {
  const ld d3 = ((ld)p.d * p.d) * p.d;
  const ld mbhg = (ld)t.m[b] * hg;
  av.x = (double)(av.x + (mbhg * p.dx) / d3);
  t.vx[b] = (double)(t.vx[b] - (mahg * p.dx) / d3);
  av.y = (double)(av.y + (mbhg * p.dy) / d3);
  t.vy[b] = (double)(t.vy[b] - (mahg * p.dy) / d3);
  av.z = (double)(av.z + (mbhg * p.dz) / d3);
  t.vz[b] = (double)(t.vz[b] - (mahg * p.dz) / d3);
}

ORVANT_INLINE void exchange(ld mahg, ld hg, velocity& av, int b, const bodies& t,
                            const row_buffer& w) {
  exchange(mahg, hg, av, b, taken(w, b), t);
}

// Forms the row of a over b = lo .. hi - 1; returns the first b that overlaps a, or hi.
int row(int a, int lo, int hi, const bodies& t, row_buffer& w) {
  for (int b = lo; b < hi; ++b)
    if (separate(a, b, t, w)) return b;
  return hi;
}

// Gravity exchanges of the pairs (a, lo) .. (a, hi - 1), whose row is formed.
ORVANT_INLINE void pull(int a, int lo, int hi, const bodies& t, const row_buffer& w, ld hg) {
  const ld mahg = (ld)t.m[a] * hg;
  velocity av{t.avx[a], t.avy[a], t.avz[a]};
  for (int b = lo; b < hi; ++b) exchange(mahg, hg, av, b, t, w);
  t.avx[a] = av.x, t.avy[a] = av.y, t.avz[a] = av.z;
}

// The pairs (a, lo) .. (a, hi - 1), whose row is formed and free of overlaps, and meanwhile the
// row of a + 1 over the same slots past a + 1: each entry of a + 1 takes the place of a's
// entry once that is used. Returns the first slot that overlaps a + 1, or hi.
ORVANT_INLINE int pull_next(int a, int lo, int hi, const bodies& t, row_buffer& w, ld hg) {
  const ld mahg = (ld)t.m[a] * hg;
  velocity av{t.avx[a], t.avy[a], t.avz[a]};
  const int p0 = std::clamp(a + 2, lo, hi);
  int hit = hi;
  int b = lo;
  for (; b < p0; ++b) exchange(mahg, hg, av, b, t, w);
  for (; b < hi; ++b) {
    const pair_sep p = taken(w, b);
    if (separate(a + 1, b, t, w) && hit == hi) hit = b;
    exchange(mahg, hg, av, b, p, t);
  }
  t.avx[a] = av.x, t.avy[a] = av.y, t.avz[a] = av.z;
  return hit;
}

// The pairs (a, lo) .. (a, hi - 1), whose row is formed and free of overlaps, with a < lo, and
// meanwhile the row of n < lo over the slots hi .. nhi - 1, past a's row so that none of a's
// entries is overwritten: entry c formed along with the pair (a, c - (hi - lo)), the rest after.
// Returns the first c that overlaps n, or nhi.
ORVANT_INLINE int pull_beyond(int a, int lo, int hi, int n, int nhi, const bodies& t, row_buffer& w,
                             ld hg) {
  const ld mahg = (ld)t.m[a] * hg;
  velocity av{t.avx[a], t.avy[a], t.avz[a]};
  const int off = hi - lo, p1 = std::clamp(nhi - off, lo, hi);
  int hit = nhi;
  int b = lo;
  for (; b < p1; ++b) {
    const pair_sep p = taken(w, b);
    if (separate(n, b + off, t, w) && hit == nhi) hit = b + off;
    exchange(mahg, hg, av, b, p, t);
  }
  for (; b < hi; ++b) exchange(mahg, hg, av, b, t, w);
  t.avx[a] = av.x, t.avy[a] = av.y, t.avz[a] = av.z;
  if (hit == nhi) hit = row(n, p1 + off, nhi, t, w);
  return hit;
}

// Drifts the bodies lo .. hi - 1.
inline void drift(state& st, int lo, int hi) {
  double *x = st.x, *y = st.y, *z = st.z;
  const double *vx = st.vx, *vy = st.vy, *vz = st.vz;
  const double h = st.h;
  for (int a = lo; a < hi; ++a) {
    x[a] = (double)((ld)x[a] + (ld)vx[a] * h);
    y[a] = (double)((ld)y[a] + (ld)vy[a] * h);
    z[a] = (double)((ld)z[a] + (ld)vz[a] * h);
  }
}

// The lowest row a < lo in which a pair overlaps, or lo. A pair whose separation along one axis
// is well beyond the sum of the radii (with room for every rounding of the distance, and above
// the range where its square underflows) cannot overlap; the others are tested as the pair loop
// tests them.
inline int first_overlap(const bodies& t, int r, int lo) {
  row_buffer& w = main_row();
  for (int a = 0; a < lo; ++a) {
    bool near = false;
    for (int b = a + 1; b <= r; ++b) {
      const double gap = std::max({std::fabs(t.x[b] - t.x[a]), std::fabs(t.y[b] - t.y[a]),
                                   std::fabs(t.z[b] - t.z[a])});
      near |= !(gap > 1e-150 && gap > (t.ra[a] + t.ra[b]) * (1 + 1e-6));
    }
    if (near && row(a, a + 1, r + 1, t, w) <= r) return a;
  }
  return lo;
}

}  // namespace

}  // namespace sim
