#include "study/sums.h"

#include <atomic>
#include <cmath>

#include "sim/gravity.h"
#include "sim/pool.h"

namespace study {

namespace {

// The potential energy's pairs, row by row: each row's partial sum, the rows handed out to the
// pool's threads one at a time from the top (the longest first).
struct pair_rows {
  const state* st = nullptr;
  std::atomic<int> next{0};
  ld partial[cap];
};
pair_rows rows_of;

void sum_rows(int) {
  pair_rows& pr = rows_of;
  const state& st = *pr.st;
  const double *x = st.x, *y = st.y, *z = st.z, *m = st.m;
  const int r = st.r;
  const ld g = st.g;
  const ld eps = st.soft;  // the pull's softening: a softened run conserves the softened energy
  for (int a; (a = pr.next.fetch_add(1, std::memory_order_relaxed)) <= r;) {
    const ld ma = m[a];
    ld sum = 0;
    for (int b = a + 1; b <= r; ++b) {
      const ld dx = (ld)x[b] - x[a], dy = (ld)y[b] - y[a], dz = (ld)z[b] - z[a];
      const ld d = std::sqrt(dx * dx + dy * dy + dz * dz + eps * eps);
      if (d > 0) sum -= g * ma * m[b] / d;
    }
    pr.partial[a] = sum;
  }
}

// Below this many pairs the rows are summed on the calling thread alone.
constexpr long threaded_pairs = 4096;

}  // namespace

conserved tally(const state& st) {
  const double *x = st.x, *y = st.y, *z = st.z, *m = st.m, *vx = st.vx, *vy = st.vy, *vz = st.vz;
  const int r = st.r;
  conserved k;
  rows_of.st = &st;
  rows_of.next.store(0, std::memory_order_relaxed);
  const long pairs = (long)(r + 1) * r / 2;
  sim::pool_run(pairs < threaded_pairs ? 1 : sim::thread_limit(), sum_rows);
  ld& mass = k.mass;
  for (int a = 0; a <= r; ++a) {
    const ld ma = m[a];
    k.kinetic += 0.5L * ma * ((ld)vx[a] * vx[a] + (ld)vy[a] * vy[a] + (ld)vz[a] * vz[a]);
    k.p[0] += ma * vx[a], k.p[1] += ma * vy[a], k.p[2] += ma * vz[a];
    k.l[0] += ma * ((ld)y[a] * vz[a] - (ld)z[a] * vy[a]);
    k.l[1] += ma * ((ld)z[a] * vx[a] - (ld)x[a] * vz[a]);
    k.l[2] += ma * ((ld)x[a] * vy[a] - (ld)y[a] * vx[a]);
    k.c[0] += ma * x[a], k.c[1] += ma * y[a], k.c[2] += ma * z[a];
    mass += ma;
    k.potential += rows_of.partial[a];
  }
  if (mass != 0)
    for (ld& c : k.c) c /= mass;
  return k;
}

const char* const figure = "%.17Lg";

ld total_energy(const state& st) {
  const conserved k = tally(st);
  return k.kinetic + k.potential;
}

}  // namespace study
