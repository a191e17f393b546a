/*
 * Replaces two bodies by one in place: slot a takes the averages while both slots still hold their
 * old values, then slot b is given up and the listener told.
 */
#include "sim/merge.h"

#include "bodies/table.h"

namespace sim {

using namespace bodies;

void merge(int a, int b, state& st, step_listener& on) {
  double *x = st.x, *y = st.y, *z = st.z, *m = st.m, *ro = st.ro, *ra = st.ra;
  double *vx = st.vx, *vy = st.vy, *vz = st.vz;
  double ms = (double)((ld)m[a] + (ld)m[b]);
  if (ms != 0) {
    // Weighted by the old masses: with m of 3 and 1 and vx of 0 and 4, vx[a] becomes 4 / 4 = 1.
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
  // Stored only now, since the averages above weigh by the old m[a]; the radius needs the new mass
  // and density.
  m[a] = ms;
  ra[a] = radius(m[a], ro[a]);
  drop(b, st);
  // By now r is lowered, and slot b is past the end or holds the former last body.
  on.merged(st, a, b);
}

}  // namespace sim
