// The gravity step written out assignment by assignment, every product formed anew in
// extended precision: the reference that faster forms of the step must match bit for bit.
#pragma once

#include <cmath>

#include "bodies/state.h"
#include "bodies/table.h"
#include "sim/merge.h"

using namespace bodies;

inline void literalstep(state& st, sim::step_listener& on) {
  double *x = st.x, *y = st.y, *z = st.z, *ra = st.ra, *m = st.m;
  double *vx = st.vx, *vy = st.vy, *vz = st.vz;
  int& r = st.r;
  const double h = st.h, g = st.g;
  double dx, dy, dz, d;
  int a = 0;
  while (a < r) {
    int b = a + 1;
    while (b <= r) {
      dx = (double)((ld)x[b] - (ld)x[a]);
      dy = (double)((ld)y[b] - (ld)y[a]);
      dz = (double)((ld)z[b] - (ld)z[a]);
      d = (double)sqrtl((ld)(double)((((ld)dx * (ld)dx) + ((ld)dy * (ld)dy)) +
                                     ((ld)dz * (ld)dz)));
      if (((ld)ra[a] + (ld)ra[b]) > (ld)d) {
        sim::merge(a, b, st, on);
      } else {
        vx[a] = (double)((ld)vx[a] + ((((ld)m[b] * ((ld)h * (ld)g)) * (ld)dx) /
                                      (((ld)d * (ld)d) * (ld)d)));
        vx[b] = (double)((ld)vx[b] - ((((ld)m[a] * ((ld)h * (ld)g)) * (ld)dx) /
                                      (((ld)d * (ld)d) * (ld)d)));
        vy[a] = (double)((ld)vy[a] + ((((ld)m[b] * ((ld)h * (ld)g)) * (ld)dy) /
                                      (((ld)d * (ld)d) * (ld)d)));
        vy[b] = (double)((ld)vy[b] - ((((ld)m[a] * ((ld)h * (ld)g)) * (ld)dy) /
                                      (((ld)d * (ld)d) * (ld)d)));
        vz[a] = (double)((ld)vz[a] + ((((ld)m[b] * ((ld)h * (ld)g)) * (ld)dz) /
                                      (((ld)d * (ld)d) * (ld)d)));
        vz[b] = (double)((ld)vz[b] - ((((ld)m[a] * ((ld)h * (ld)g)) * (ld)dz) /
                                      (((ld)d * (ld)d) * (ld)d)));
      }
      b = b + 1;
    }
    a = a + 1;
  }
  a = 0;
  while (a <= r) {
    x[a] = (double)((ld)x[a] + ((ld)vx[a] * (ld)h));
    y[a] = (double)((ld)y[a] + ((ld)vy[a] * (ld)h));
    z[a] = (double)((ld)z[a] + ((ld)vz[a] * (ld)h));
    a = a + 1;
  }
}
