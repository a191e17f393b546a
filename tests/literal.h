// The gravity step written out assignment by assignment, every product formed anew in
// extended precision: the reference that faster forms of the step must match bit for bit.
// Both schemes, with the state's softening and merging.
#pragma once

#include <cmath>

#include "bodies/state.h"
#include "bodies/table.h"
#include "sim/merge.h"

using namespace bodies;

// The distance the pull of the pair (a, b) takes, and the plain one the overlap test takes.
inline void literal_distances(const state& st, int a, int b, double& dx, double& dy, double& dz,
                              double& d, double& ds) {
  const double *x = st.x, *y = st.y, *z = st.z;
  const double eps = st.soft;
  dx = (double)((ld)x[b] - (ld)x[a]);
  dy = (double)((ld)y[b] - (ld)y[a]);
  dz = (double)((ld)z[b] - (ld)z[a]);
  d = (double)sqrtl((ld)(double)((((ld)dx * (ld)dx) + ((ld)dy * (ld)dy)) + ((ld)dz * (ld)dz)));
  ds = d;
  if (eps != 0)
    ds = (double)sqrtl((ld)(double)(((((ld)dx * (ld)dx) + ((ld)dy * (ld)dy)) +
                                     ((ld)dz * (ld)dz)) + ((ld)eps * (ld)eps)));
}

inline bool literal_touch(const state& st, int a, int b, double d) {
  return st.merging && ((ld)st.ra[a] + (ld)st.ra[b]) > (ld)d;
}

inline void literalstep(state& st, sim::step_listener& on) {
  double *x = st.x, *y = st.y, *z = st.z, *m = st.m;
  double *vx = st.vx, *vy = st.vy, *vz = st.vz;
  int& r = st.r;
  const double h = st.h, g = st.g;
  double dx, dy, dz, d, ds;
  int a = 0;
  while (a < r) {
    int b = a + 1;
    while (b <= r) {
      literal_distances(st, a, b, dx, dy, dz, d, ds);
      if (literal_touch(st, a, b, d)) {
        sim::merge(a, b, st, on);
      } else {
        vx[a] = (double)((ld)vx[a] + ((((ld)m[b] * ((ld)h * (ld)g)) * (ld)dx) /
                                      (((ld)ds * (ld)ds) * (ld)ds)));
        vx[b] = (double)((ld)vx[b] - ((((ld)m[a] * ((ld)h * (ld)g)) * (ld)dx) /
                                      (((ld)ds * (ld)ds) * (ld)ds)));
        vy[a] = (double)((ld)vy[a] + ((((ld)m[b] * ((ld)h * (ld)g)) * (ld)dy) /
                                      (((ld)ds * (ld)ds) * (ld)ds)));
        vy[b] = (double)((ld)vy[b] - ((((ld)m[a] * ((ld)h * (ld)g)) * (ld)dy) /
                                      (((ld)ds * (ld)ds) * (ld)ds)));
        vz[a] = (double)((ld)vz[a] + ((((ld)m[b] * ((ld)h * (ld)g)) * (ld)dz) /
                                      (((ld)ds * (ld)ds) * (ld)ds)));
        vz[b] = (double)((ld)vz[b] - ((((ld)m[a] * ((ld)h * (ld)g)) * (ld)dz) /
                                      (((ld)ds * (ld)ds) * (ld)ds)));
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

// The leapfrog's half kick at the present positions into kx, ky, kz: the merges first, the
// loop made again until a whole loop makes none, then the pulls over h / 2 summed from zero.
inline void literal_half_kick(state& st, sim::step_listener& on) {
  double *m = st.m, *kx = st.kx, *ky = st.ky, *kz = st.kz;
  int& r = st.r;
  const double h = st.h, g = st.g;
  double dx, dy, dz, d, ds;
  bool merged = true;
  while (merged) {
    merged = false;
    int a = 0;
    while (a < r) {
      int b = a + 1;
      while (b <= r) {
        literal_distances(st, a, b, dx, dy, dz, d, ds);
        if (literal_touch(st, a, b, d)) {
          sim::merge(a, b, st, on);
          merged = true;
        }
        b = b + 1;
      }
      a = a + 1;
    }
  }
  int a = 0;
  while (a <= r) {
    kx[a] = 0.0, ky[a] = 0.0, kz[a] = 0.0;
    a = a + 1;
  }
  a = 0;
  while (a < r) {
    int b = a + 1;
    while (b <= r) {
      literal_distances(st, a, b, dx, dy, dz, d, ds);
      kx[a] = (double)((ld)kx[a] + ((((ld)m[b] * (((ld)h / 2) * (ld)g)) * (ld)dx) /
                                    (((ld)ds * (ld)ds) * (ld)ds)));
      kx[b] = (double)((ld)kx[b] - ((((ld)m[a] * (((ld)h / 2) * (ld)g)) * (ld)dx) /
                                    (((ld)ds * (ld)ds) * (ld)ds)));
      ky[a] = (double)((ld)ky[a] + ((((ld)m[b] * (((ld)h / 2) * (ld)g)) * (ld)dy) /
                                    (((ld)ds * (ld)ds) * (ld)ds)));
      ky[b] = (double)((ld)ky[b] - ((((ld)m[a] * (((ld)h / 2) * (ld)g)) * (ld)dy) /
                                    (((ld)ds * (ld)ds) * (ld)ds)));
      kz[a] = (double)((ld)kz[a] + ((((ld)m[b] * (((ld)h / 2) * (ld)g)) * (ld)dz) /
                                    (((ld)ds * (ld)ds) * (ld)ds)));
      kz[b] = (double)((ld)kz[b] - ((((ld)m[a] * (((ld)h / 2) * (ld)g)) * (ld)dz) /
                                    (((ld)ds * (ld)ds) * (ld)ds)));
      b = b + 1;
    }
    a = a + 1;
  }
  st.kick_kept = true;
}

// One leapfrog pass: half kick, drift, half kick at the new positions, each half added alone.
inline void literal_leapfrog(state& st, sim::step_listener& on) {
  double *x = st.x, *y = st.y, *z = st.z, *vx = st.vx, *vy = st.vy, *vz = st.vz;
  if (!st.kick_kept) literal_half_kick(st, on);
  int a = 0;
  while (a <= st.r) {
    vx[a] = (double)((ld)vx[a] + (ld)st.kx[a]);
    vy[a] = (double)((ld)vy[a] + (ld)st.ky[a]);
    vz[a] = (double)((ld)vz[a] + (ld)st.kz[a]);
    a = a + 1;
  }
  a = 0;
  while (a <= st.r) {
    x[a] = (double)((ld)x[a] + ((ld)vx[a] * (ld)st.h));
    y[a] = (double)((ld)y[a] + ((ld)vy[a] * (ld)st.h));
    z[a] = (double)((ld)z[a] + ((ld)vz[a] * (ld)st.h));
    a = a + 1;
  }
  literal_half_kick(st, on);
  a = 0;
  while (a <= st.r) {
    vx[a] = (double)((ld)vx[a] + (ld)st.kx[a]);
    vy[a] = (double)((ld)vy[a] + (ld)st.ky[a]);
    vz[a] = (double)((ld)vz[a] + (ld)st.kz[a]);
    a = a + 1;
  }
}
