/*
 * Removes a body by moving the last one into its slot.
 */
#include "bodies/state.h"

namespace bodies {


// Needs 0 <= b <= st.r; dropping the only body leaves st.r at -1.
void drop(int b, state& st) {
  const int r = st.r;
  st.x[b] = st.x[r];
  st.y[b] = st.y[r];
  st.z[b] = st.z[r];
  st.m[b] = st.m[r];
  st.ro[b] = st.ro[r];
  st.ra[b] = st.ra[r];
  st.vx[b] = st.vx[r];
  st.vy[b] = st.vy[r];
  st.vz[b] = st.vz[r];
  st.r = r - 1;
}

}  // namespace bodies
