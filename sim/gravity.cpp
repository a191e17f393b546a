#include "sim/gravity.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "bodies/table.h"
#include "display/status.h"

void merge(int a, int b, double* x, double* y, double* z, double* m, double* ro, double* ra,
           double* vx, double* vy, double* vz, int& r, float& zo) {
  double ms = (double)((ld)m[a] + (ld)m[b]);
  if (ms != 0) {
    vx[a] = (double)(((ld)m[a] * vx[a] + (ld)m[b] * vx[b]) / ms);
    vy[a] = (double)(((ld)m[a] * vy[a] + (ld)m[b] * vy[b]) / ms);
    vz[a] = (double)(((ld)m[a] * vz[a] + (ld)m[b] * vz[b]) / ms);
    x[a] = (double)(((ld)x[a] * m[a] + (ld)x[b] * m[b]) / ms);
    y[a] = (double)(((ld)y[a] * m[a] + (ld)y[b] * m[b]) / ms);
    z[a] = (double)(((ld)z[a] * m[a] + (ld)z[b] * m[b]) / ms);
    ro[a] = (double)(((ld)m[a] * ro[a] + (ld)m[b] * ro[b]) / ms);
  } else {
    // Two massless bodies have no centre of mass: take the plain means instead of 0/0.
    vx[a] = (double)(((ld)vx[a] + vx[b]) / 2.0L);
    vy[a] = (double)(((ld)vy[a] + vy[b]) / 2.0L);
    vz[a] = (double)(((ld)vz[a] + vz[b]) / 2.0L);
    x[a] = (double)(((ld)x[a] + x[b]) / 2.0L);
    y[a] = (double)(((ld)y[a] + y[b]) / 2.0L);
    z[a] = (double)(((ld)z[a] + z[b]) / 2.0L);
    ro[a] = (double)(((ld)ro[a] + ro[b]) / 2.0L);
  }
  m[a] = ms;
  ra[a] = radius(m[a], ro[a]);
  drop(b, r, x, y, z, m, ro, ra, vx, vy, vz);
  info(r, zo);
}

namespace {

// The separations and distances of one row of pairs (a, b), indexed by b. Formed ahead of the
// row's divisions, so that the divider does not wait for the chain of rounded stores that
// leads to each distance.
struct rowbuf {
  double dx[cap], dy[cap], dz[cap], d[cap];
};

// What a pass reads of the table, and the velocity columns it changes.
struct bodies {
  const double *x, *y, *z, *m, *ra;
  double *vx, *vy, *vz;
};

#define ORVANT_INLINE inline __attribute__((always_inline))

// Separation and distance of the pair (a, b) into entry b of the row; true if they overlap.
ORVANT_INLINE bool separate(int a, int b, const bodies& t, rowbuf& w) {
  const double dx = (double)((ld)t.x[b] - (ld)t.x[a]);
  const double dy = (double)((ld)t.y[b] - (ld)t.y[a]);
  const double dz = (double)((ld)t.z[b] - (ld)t.z[a]);
  const double sq = (double)(((ld)dx * dx + (ld)dy * dy) + (ld)dz * dz);
  const double d = (double)sqrtl((ld)sq);
  w.dx[b] = dx, w.dy[b] = dy, w.dz[b] = dz, w.d[b] = d;
  return (ld)t.ra[a] + (ld)t.ra[b] > (ld)d;
}

// Gravity exchange of the pair (a, b) from entry b of the row. The running velocity of a is
// rounded to double after every pull, as it is stored in the table.
ORVANT_INLINE void exchange(ld mahg, ld hg, double& va, double& wa, double& ua, int b,
                            const bodies& t, const rowbuf& w) {
  const ld d = w.d[b];
  const ld d3 = (d * d) * d;
  const ld mbhg = (ld)t.m[b] * hg;
  const ld dx = w.dx[b], dy = w.dy[b], dz = w.dz[b];
  va = (double)(va + (mbhg * dx) / d3);
  t.vx[b] = (double)(t.vx[b] - (mahg * dx) / d3);
  wa = (double)(wa + (mbhg * dy) / d3);
  t.vy[b] = (double)(t.vy[b] - (mahg * dy) / d3);
  ua = (double)(ua + (mbhg * dz) / d3);
  t.vz[b] = (double)(t.vz[b] - (mahg * dz) / d3);
}

// Forms the row of a over b = lo .. hi - 1; returns the first b that overlaps a, or hi.
int row(int a, int lo, int hi, const bodies& t, rowbuf& w) {
  for (int b = lo; b < hi; ++b)
    if (separate(a, b, t, w)) return b;
  return hi;
}

// Gravity exchanges of the pairs (a, lo) .. (a, hi - 1), whose row is formed.
void pull(int a, int lo, int hi, const bodies& t, const rowbuf& w, ld hg) {
  const ld mahg = (ld)t.m[a] * hg;
  double va = t.vx[a], wa = t.vy[a], ua = t.vz[a];
  for (int b = lo; b < hi; ++b) exchange(mahg, hg, va, wa, ua, b, t, w);
  t.vx[a] = va, t.vy[a] = wa, t.vz[a] = ua;
}

// The pairs (a, lo) .. (a, hi - 1), whose row is formed and free of overlaps, and meanwhile the
// row of a + 1 over the same slots above a + 1, each entry taking the place of a's entry once
// that is used. Returns the first b that overlaps a + 1, or hi.
int ahead(int a, int lo, int hi, const bodies& t, rowbuf& w, ld hg) {
  const ld mahg = (ld)t.m[a] * hg;
  double va = t.vx[a], wa = t.vy[a], ua = t.vz[a];
  int b = lo;
  if (b == a + 1 && b < hi) exchange(mahg, hg, va, wa, ua, b++, t, w);
  int first = hi;
  for (; b < hi; ++b) {
    const ld d = w.d[b];
    const ld dx = w.dx[b], dy = w.dy[b], dz = w.dz[b];
    if (separate(a + 1, b, t, w) && first == hi) first = b;
    const ld d3 = (d * d) * d;
    const ld mbhg = (ld)t.m[b] * hg;
    va = (double)(va + (mbhg * dx) / d3);
    t.vx[b] = (double)(t.vx[b] - (mahg * dx) / d3);
    wa = (double)(wa + (mbhg * dy) / d3);
    t.vy[b] = (double)(t.vy[b] - (mahg * dy) / d3);
    ua = (double)(ua + (mbhg * dz) / d3);
    t.vz[b] = (double)(t.vz[b] - (mahg * dz) / d3);
  }
  t.vx[a] = va, t.vy[a] = wa, t.vz[a] = ua;
  return first;
}

rowbuf mainrow;

void drift(double* x, double* y, double* z, const double* vx, const double* vy,
           const double* vz, int r, double h) {
  for (int a = 0; a <= r; ++a) {
    x[a] = (double)((ld)x[a] + (ld)vx[a] * h);
    y[a] = (double)((ld)y[a] + (ld)vy[a] * h);
    z[a] = (double)((ld)z[a] + (ld)vz[a] * h);
  }
}

}  // namespace

void gravity_serial(double* x, double* y, double* z, double* m, double* ro, double* ra,
                    double* vx, double* vy, double* vz, int& r, double h, double g, float& zo) {
  // h * g and (d * d) * d are held in extended precision, so sharing them changes no bit.
  const ld hg = (ld)h * (ld)g;
  const bodies t{x, y, z, m, ra, vx, vy, vz};
  rowbuf& w = mainrow;
  // e: the first slot above a that overlaps a in the formed row, or r + 1.
  int e = r > 0 ? row(0, 1, r + 1, t, w) : 0;
  for (int a = 0; a < r; ++a) {
    if (e > r) {
      e = ahead(a, a + 1, r + 1, t, w, hg);
      continue;
    }
    pull(a, a + 1, e, t, w, hg);
    while (e <= r) {
      // The merge changes body a and slot e: the rest of the row is formed again, and so is
      // the next row.
      merge(a, e, x, y, z, m, ro, ra, vx, vy, vz, r, zo);
      const int b = e + 1;
      e = row(a, b, r + 1, t, w);
      pull(a, b, e, t, w, hg);
    }
    if (a + 1 < r) e = row(a + 1, a + 2, r + 1, t, w);
  }
  drift(x, y, z, vx, vy, vz, r, h);
}

void gravity(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
             double* vy, double* vz, int& r, double h, double g, float& zo) {
  gravity_serial(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
}
