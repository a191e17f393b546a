#include "sim/scheme.h"

#include "sim/gravity.h"
#include "sim/leapfrog.h"

namespace sim {

using namespace bodies;

namespace {

// Kick then drift: every pair's pulls added to the velocities in the pair loop's order, merges
// where the loop meets them, then every body moves by its new velocity. Symplectic, first
// order in the step.
void kick_drift(state& st, step_listener& on) { pair_loop(st, on, true); }

}  // namespace

const scheme schemes[] = {
    {.name = "kick-drift", .step = kick_drift},
    {.name = "leapfrog", .step = leapfrog},
};
const int scheme_count = sizeof schemes / sizeof schemes[0];

const scheme* find_scheme(std::string_view name) {
  for (const scheme& sc : schemes)
    if (name == sc.name) return &sc;
  return nullptr;
}

}  // namespace sim
