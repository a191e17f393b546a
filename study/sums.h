// The conserved quantities of a state, summed as the run's log sums them: a library of its own
// beside the rest of study/, so that orvant-gen's info --csv sums a state file the same way
// without the screens.
#pragma once

#include "bodies/state.h"
#include "bodies/table.h"

namespace study {

using namespace bodies;

// Totals over the bodies of slots 0..r, in extended precision, in slot order: the potential
// energy as one partial sum per row a (its pairs a < b in order), the rows summed on the pool's
// threads and their sums added in slot order, so that the totals are the same on any number
// of threads.
struct conserved {
  ld mass = 0;                    // kg
  ld kinetic = 0, potential = 0;  // J; each pair once, with G
  ld p[3] = {0, 0, 0};            // total momentum, kg m/s
  ld l[3] = {0, 0, 0};            // total angular momentum about the origin, kg m^2/s
  ld c[3] = {0, 0, 0};            // centre of mass, m (0 without mass)
};
// The potential takes the state's softening: -G ma mb / sqrt(d * d + eps * eps).
conserved tally(const state& st);
// The totals' figures as the log writes them: %.17Lg.
extern const char* const figure;
// The total energy, kinetic plus potential as the log sums them (so that pass 0's change is 0).
ld total_energy(const state& st);

}  // namespace study
