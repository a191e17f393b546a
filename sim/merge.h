// Two bodies that touch become one.
#pragma once

#include "bodies/state.h"
#include "sim/scheme.h"

namespace sim {

using namespace bodies;

// Folds body b into body a (a < b <= r): summed mass, conserved momentum, centre of mass,
// mass-weighted density, radius by the radius rule; then body b is removed (the last body
// takes its slot) and the listener hears of it.
void merge(int a, int b, state& st, step_listener& on);

}  // namespace sim
