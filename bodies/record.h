// A body record as a state file stores it: its eight fields, and the rule its mass and density
// keep so that it loads. The reader refuses a record that breaks the rule; the writer checks
// what it would write by the same rule, so that every file it saves loads again.
#pragma once

#include <cfloat>
#include <string>

#include "bodies/table.h"

namespace bodies {


// The fields' names as messages give them, in the file's order.
inline constexpr const char* record_fields[8] = {"x",       "y",  "z",  "mass",
                                                 "density", "vx", "vy", "vz"};

// The radius rule's quotient for mass m and density ro would not fit the float CubeRoot takes.
inline bool beyond_radius_rule(double m, double ro) { return radiusarg(m, ro) > (ld)FLT_MAX; }

// What keeps a mass and a density from loading, the first found in this order.
enum class record_fault { none, negative_mass, density_not_above_zero, beyond_radius_rule };

record_fault check_record(double m, double ro);

// The fault in words, with the values as "%g" shows them: "the mass -1 is negative", "the
// density 0 is not above zero", "the mass 2e+42 over the density 1 is too large for the radius
// rule"; empty for none.
std::string record_fault_text(record_fault fault, double m, double ro);

// The field at fault: "mass" or "density", or null for the radius rule, which takes both.
const char* record_fault_field(record_fault fault);

}  // namespace bodies
