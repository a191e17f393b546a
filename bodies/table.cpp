/*
 * Removes a body in constant time, without keeping slot order.
 */
#include "bodies/table.h"

void drop(int b, int& r, double* x, double* y, double* z, double* m, double* ro, double* ra,
          double* vx, double* vy, double* vz) {
  x[b] = x[r];
  y[b] = y[r];
  z[b] = z[r];
  m[b] = m[r];
  ro[b] = ro[r];
  ra[b] = ra[r];
  vx[b] = vx[r];
  vy[b] = vy[r];
  vz[b] = vz[r];
  // From r = 0 this gives -1, the empty table.
  r = r - 1;
}
