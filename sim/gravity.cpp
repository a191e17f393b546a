#include "sim/gravity.h"

#include <cmath>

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

void gravity(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
             double* vy, double* vz, int& r, double h, double g, float& zo) {
  // h * g and (d * d) * d are held in extended precision, so sharing them changes no bit.
  const ld hg = (ld)h * (ld)g;
  for (int a = 0; a < r; ++a) {
    for (int b = a + 1; b <= r; ++b) {
      double dx = (double)((ld)x[b] - (ld)x[a]);
      double dy = (double)((ld)y[b] - (ld)y[a]);
      double dz = (double)((ld)z[b] - (ld)z[a]);
      double sq = (double)(((ld)dx * dx + (ld)dy * dy) + (ld)dz * dz);
      double d = (double)sqrtl((ld)sq);
      if ((ld)ra[a] + (ld)ra[b] > (ld)d) {
        merge(a, b, x, y, z, m, ro, ra, vx, vy, vz, r, zo);
        continue;
      }
      const ld d3 = ((ld)d * d) * d;
      vx[a] = (double)((ld)vx[a] + ((ld)m[b] * hg * dx) / d3);
      vx[b] = (double)((ld)vx[b] - ((ld)m[a] * hg * dx) / d3);
      vy[a] = (double)((ld)vy[a] + ((ld)m[b] * hg * dy) / d3);
      vy[b] = (double)((ld)vy[b] - ((ld)m[a] * hg * dy) / d3);
      vz[a] = (double)((ld)vz[a] + ((ld)m[b] * hg * dz) / d3);
      vz[b] = (double)((ld)vz[b] - ((ld)m[a] * hg * dz) / d3);
    }
  }
  for (int a = 0; a <= r; ++a) {
    x[a] = (double)((ld)x[a] + (ld)vx[a] * h);
    y[a] = (double)((ld)y[a] + (ld)vy[a] * h);
    z[a] = (double)((ld)z[a] + (ld)vz[a] * h);
  }
}
