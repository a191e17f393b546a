/*
 * Reads a state from a file or standard input, writes it back, and derives its totals. Loading and
 * writing both treat "-" as a standard stream and hand other names to the bodies layer. sums walks
 * the bodies once and calls pair_between for each pair, so its time grows with the square of the
 * body count.
 */
#include "gen/state.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bodies/read.h"
#include "bodies/write.h"
#include "gen/scenario.h"
#include "io/say.h"

namespace gen {

using namespace bodies;
using namespace io;

std::string shown_input(const char* name) {
  return std::strcmp(name, "-") == 0 ? "(standard input)" : io::shownname(name);
}

failure load(const char* name, state& st) {
  if (std::strcmp(name, "-") == 0) return load(stdin, shown_input(name).c_str(), st);
  return getdat(name, st, STDERR_FILENO);
}

failure load(FILE* f, const char* name, state& st) { return load_state(f, name, st); }

failure write(const char* out, const state& st, bool exact) {
  if (out != nullptr && std::strcmp(out, "-") != 0) return save_state(out, st, exact);
  if (const failure f = write_state(stdout, st, exact))
    return system_failure(f.err, "cannot write the state to standard output");
  return {};
}

pair_term pair_between(const state& st, int a, int b) {
  pair_term p;
  // Each first coordinate is widened before the subtraction, so the difference is not rounded to a
  // double first.
  const ld dx = (ld)st.x[b] - st.x[a], dy = (ld)st.y[b] - st.y[a], dz = (ld)st.z[b] - st.z[a];
  p.distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  // With a softening, the softened potential that a softened run conserves.
  const ld soft =
      st.soft == 0 ? p.distance : std::sqrt(p.distance * p.distance + (ld)st.soft * st.soft);
  // The divisor is zero only for coinciding bodies without softening; the energy then keeps its
  // initial 0. Distance 4 with softening 3 divides by 5.
  if (soft > 0) p.energy = -(ld)gconstant * st.m[a] * st.m[b] / soft;
  return p;
}

// The mass, centre, momentum and energies by info's own operations, so that both print the
// same figures for a file.
totals sums(const state& st) {
  totals s;
  for (int a = 0; a < st.n(); ++a) {
    const double m = st.m[a], vx = st.vx[a], vy = st.vy[a], vz = st.vz[a];
    s.mass += m;
    s.centre[0] += (ld)m * st.x[a], s.centre[1] += (ld)m * st.y[a], s.centre[2] += (ld)m * st.z[a];
    s.momentum[0] += (ld)m * vx, s.momentum[1] += (ld)m * vy, s.momentum[2] += (ld)m * vz;
    const ld v2 = (ld)vx * vx + (ld)vy * vy + (ld)vz * vz;
    s.kinetic += 0.5L * m * v2;
    // Opposite motions cancel in momentum but not here: two masses of 2 at speeds 3 and -3 give
    // momentum 0 and absmomentum 12.
    s.absmomentum += std::fabs((ld)m) * std::sqrt(v2);
    const ld l[3] = {(ld)m * ((ld)st.y[a] * vz - (ld)st.z[a] * vy),
                     (ld)m * ((ld)st.z[a] * vx - (ld)st.x[a] * vz),
                     (ld)m * ((ld)st.x[a] * vy - (ld)st.y[a] * vx)};
    for (int j = 0; j < 3; ++j) s.angular[j] += l[j];
    s.absangular += std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    for (int b = a + 1; b < st.n(); ++b) s.potential += pair_between(st, a, b).energy;
  }
  // Until here centre holds mass-weighted sums: masses 1 and 3 at x 0 and 4 give 12, then 12 / 4 =
  // 3. A zero total skips the division.
  if (s.mass > 0)
    for (long double& c : s.centre) c /= s.mass;
  return s;
}

}  // namespace gen
