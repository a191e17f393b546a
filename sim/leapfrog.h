// The scheme of kick, drift and kick (leapfrog), second order and time-reversible.
#pragma once

#include "bodies/state.h"
#include "sim/scheme.h"

namespace sim {

using namespace bodies;

// The half kick at the state's positions, kept in the state (kx, ky, kz): first the merges,
// every overlapping pair in the pair loop's order, the loop made again until a whole loop makes
// none (each merge heard by `on`); then every pair's pull over h / 2, in the pair loop's order,
// summed into velocity changes that start from zero, each rounded as a stored velocity.
void evaluate_half_kick(state& st, step_listener& on);

// The kept half kick added to every velocity.
void half_kick(state& st);

// One pass: the kept half kick (evaluated first at a run's start), the drift over h, the half
// kick at the new positions, kept for the next pass and added.
void leapfrog(state& st, step_listener& on);

}  // namespace sim
