// The benchmarks' body table: light bodies on a loose jittered lattice around the origin.
#pragma once

#include <cmath>

#include "bodies/state.h"
#include "bodies/table.h"

using namespace bodies;

// n bodies that pull on each other but never come near. Every value has a full significand,
// as in a real run (a divider may finish short ones early). The zoom puts about 80 pixels
// between neighbours: on the screen. The step is a minute.
inline void lattice(state& t, int n) {
  for (int a = 0; a < n; ++a) {
    t.x[a] = 1e7 * (a % 9 - 4 + 0.3 * std::sin(1.1 * a));
    t.y[a] = 1e7 * ((a / 9) % 9 - 4 + 0.3 * std::sin(1.3 * a + 1));
    t.z[a] = 1e7 * (a / 81 + 0.3 * std::sin(1.7 * a + 2));
    t.m[a] = 1e3 * (2 + std::sin(0.7 * a));
    t.ro[a] = 2 + std::cos(0.3 * a);
    t.ra[a] = radius(t.m[a], t.ro[a]);
    t.vx[a] = 1e-3 * std::sin(2.1 * a);
    t.vy[a] = 1e-3 * std::sin(2.3 * a);
    t.vz[a] = 1e-3 * std::sin(2.9 * a);
  }
  t.r = n - 1;
  t.zo = 1e6f;
  t.h = 60;
}
