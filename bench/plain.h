// The plain form of the step: h * g once per step and (d * d) * d once per pair, both held in
// extended precision, pairs one after another. The reference the faster forms are timed against.
#pragma once

#include <cmath>

#include "bodies/table.h"
#include "sim/gravity.h"

inline void gravity_plain(double* x, double* y, double* z, double* m, double* ro, double* ra,
                          double* vx, double* vy, double* vz, int& r, double h, double g,
                          float& zo) {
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
