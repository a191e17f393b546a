// The one state of a run: the body table, slots 0..r occupied, the run's zoom, run length and
// step as a state file holds them, and the elapsed time and the gravitational constant the
// driver sets. Passed by reference to the reader, the writer, the step, the view and the report.
#pragma once

#include <array>

#include "bodies/table.h"

namespace bodies {


struct state {
  float zo = 0, t = 0;  // zoom in metres per pixel, run length left in days
  double h = 0;         // time step, seconds
  int r = -1;           // the last occupied slot
  double s = 0;         // elapsed simulated seconds of this run (0 at its start)
  double g = gconstant; // the gravitational constant
  double soft = 0;      // the softening length of the pull, metres; 0: the plain pull
  bool merging = true;  // overlapping bodies merge; else they pass through each other
  double x[cap], y[cap], z[cap], m[cap], ro[cap], ra[cap], vx[cap], vy[cap], vz[cap];

  // The half kick a scheme of kick, drift and kick keeps from the end of one pass for the
  // start of the next: each body's velocity change over h / 2 at the present positions.
  bool kick_kept = false;
  double kx[cap], ky[cap], kz[cap];

  int n() const { return r + 1; }
  // The nine columns in the order the table's calls take them.
  std::array<double*, 9> cols() { return {x, y, z, m, ro, ra, vx, vy, vz}; }
  // The eight columns a state file stores, in its order (the radius follows from them).
  std::array<double*, 8> stored() { return {x, y, z, m, ro, vx, vy, vz}; }
  std::array<const double*, 8> stored() const { return {x, y, z, m, ro, vx, vy, vz}; }
};

// Removal of the body in slot b: slot r is copied into slot b and r falls by one.
void drop(int b, state& st);

}  // namespace bodies
