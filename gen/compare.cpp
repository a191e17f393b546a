/*
 * Compares two state files by their conserved totals and, on request, slot for slot. Both files
 * are loaded into the two file-level states, given one softening and summed by gen::sums; each
 * pair of totals then becomes a printed line. The slot-by-slot part reads the same two states, so
 * it must come after the loads, and it pairs bodies by index alone, which is why unequal counts
 * are refused before the report starts.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "bodies/table.h"
#include "gen/state.h"
#include "gen/tools.h"

namespace gen {

using namespace bodies;
using namespace io;

namespace {

gen::state before, after;  // kept off the stack

// One row: the two values and the change of the second from the first, relative to `scale`
// (the first value's size when none is given).
void row(const char* label, long double a, long double b, long double scale = -1) {
  // The size of a is taken, so the sign tells the direction of the change: -4 to -3 gives +0.25.
  if (scale < 0) scale = std::fabs(a);
  std::printf("%-29s %15.7Lg %15.7Lg", label, a, b);
  // A zero scale cannot be divided by: 0 to 0 prints "none", 0 to 5 "(from zero)".
  if (scale > 0)
    std::printf("   %+.2Le\n", (b - a) / scale);
  else
    std::printf("   %s\n", a == b ? "none" : "(from zero)");
}

// How far apart one vector column triple lies between the two states, slot for slot: the
// largest distance and its first slot, and the root mean square over the slots.
struct apart {
  long double largest = 0, rms = 0;
  // Stays -1 when no distance is above zero; bybody and distancerow both rely on that.
  int slot = -1;
};

apart distances(const double* ax, const double* ay, const double* az, const double* bx,
                const double* by, const double* bz, int n) {
  apart d;
  long double sum = 0;
  for (int a = 0; a < n; ++a) {
    // Widened before subtracting, so that the small difference of two close doubles is not rounded
    // to double again.
    const long double dx = (ld)bx[a] - ax[a], dy = (ld)by[a] - ay[a], dz = (ld)bz[a] - az[a];
    const long double d2 = dx * dx + dy * dy + dz * dz;
    sum += d2;
    const long double dist = std::sqrt(d2);
    // The strict test keeps the first of equal slots: distances 3, 5, 5 give slot 1.
    if (dist > d.largest) d.largest = dist, d.slot = a;
  }
  // Guards the division for empty tables. Distances 3 and 4 give sqrt(25 / 2), about 3.54.
  if (n > 0) d.rms = std::sqrt(sum / n);
  return d;
}

void distancerow(const char* label, const apart& d) {
  std::printf("%-29s %15.7Lg %15.7Lg   ", label, d.largest, d.rms);
  if (d.slot < 0)
    std::printf("-\n");
  else
    std::printf("%d\n", d.slot);
}

// The two states body by body: same count, same slots.
void bybody() {
  // One count serves both states, since compare has already refused tables of different sizes.
  const int n = before.n();
  const apart pos = distances(before.x, before.y, before.z, after.x, after.y, after.z, n);
  const apart vel = distances(before.vx, before.vy, before.vz, after.vx, after.vy, after.vz, n);
  int massdiff = 0;
  for (int a = 0; a < n; ++a)
    if (before.m[a] != after.m[a]) ++massdiff;
  std::printf("\n");
  // Identical here means equal positions, velocities and masses.
  if (pos.slot < 0 && vel.slot < 0 && massdiff == 0) {
    std::printf("%-29s identical in %s %d slot%s\n", "body by body", n == 1 ? "its" : "all", n,
                n == 1 ? "" : "s");
    return;
  }
  std::printf("%-29s %15s %15s   %s\n", "body by body", "largest", "rms", "slot of the largest");
  distancerow("position difference [m]", pos);
  distancerow("velocity difference [m/s]", vel);
  if (massdiff > 0)
    std::printf("%-29s %d of %d slots: they may not hold the same bodies\n", "masses differ",
                massdiff, n);
  std::printf(
      "\nDifferences are the distances |r_end - r_start| and |v_end - v_start| of each slot; rms\n"
      "is their root mean square over the slots.\n");
}

}  // namespace

verdict compare(const char* start, const char* end, bool bodies, double softening) {
  if (failure why = gen::load(start, before)) return {why};
  if (failure why = gen::load(end, after)) return {why};
  // One softening for both, set before the sums, so that the two potential energies are
  // comparable.
  before.soft = after.soft = softening;
  if (bodies && before.n() != after.n()) {
    failure why;
    why.field = "--bodies";
    why.message = "compare --bodies: the tables do not match: " + gen::shown_input(start) +
                  " has " + std::to_string(before.n()) + " bodies, " + gen::shown_input(end) +
                  " " + std::to_string(after.n()) +
                  "; body by body needs the same bodies in the same slots";
    // The true marks a refusal of the request, status 2 in main; a failed load above gives 1.
    return {why, true};
  }
  const gen::totals s = gen::sums(before), e = gen::sums(after);
  std::printf("start  %s: %d bodies, %.7g days to go\n", gen::shown_input(start).c_str(),
              before.n(), (double)before.t);
  std::printf("end    %s: %d bodies, %.7g days to go\n\n", gen::shown_input(end).c_str(),
              after.n(), (double)after.t);
  std::printf("%-29s %15s %15s   %s\n", "", "start", "end", "relative change");
  std::printf("%-29s %15d %15d   ", "bodies", before.n(), after.n());
  // A drop counts as merges: 10 to 7 prints "3 merges", 7 to 10 "3 more".
  int merged = before.n() - after.n();
  if (merged >= 0)
    std::printf("%d merge%s\n", merged, merged == 1 ? "" : "s");
  else
    std::printf("%d more\n", -merged);
  row("total mass [kg]", s.mass, e.mass);
  const char* const axis[3] = {"x", "y", "z"};
  char label[40];
  for (int j = 0; j < 3; ++j) {
    std::snprintf(label, sizeof label, "momentum %s [kg m/s]", axis[j]);
    // Components of opposite sign can cancel to almost nothing, so the start's own total would be
    // a poor scale.
    row(label, s.momentum[j], e.momentum[j], s.absmomentum);
  }
  row("kinetic energy [J]", s.kinetic, e.kinetic);
  row("potential energy [J]", s.potential, e.potential);
  row("total energy [J]", s.kinetic + s.potential, e.kinetic + e.potential);
  for (int j = 0; j < 3; ++j) {
    std::snprintf(label, sizeof label, "angular momentum %s [kg m2/s]", axis[j]);
    row(label, s.angular[j], e.angular[j], s.absangular);
  }
  std::printf(
      "\nChanges are (end - start) / |start|; for momentum and angular momentum (about the\n"
      "origin), relative to the sum of every body's |m v| and |m r x v| at the start. Energies\n"
      "with G = %g, each pair once.\n",
      gconstant);
  if (bodies) bybody();
  return {};
}

}  // namespace gen
