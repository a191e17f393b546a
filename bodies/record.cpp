/*
 * Sorts a body's mass and density into one fault, then words that fault as a message or as the
 * name of the field to blame.
 */
#include "bodies/record.h"

#include <cstdio>

namespace bodies {


record_fault check_record(double m, double ro) {
  if (m < 0) return record_fault::negative_mass;
  // Negated so that a NaN density is refused too, which ro <= 0 would let through. It stands
  // before the radius rule, so the quotient is never asked for with a density of zero.
  if (!(ro > 0)) return record_fault::density_not_above_zero;
  if (beyond_radius_rule(m, ro)) return record_fault::beyond_radius_rule;
  return record_fault::none;
}

std::string record_fault_text(record_fault fault, double m, double ro) {
  char what[160] = "";
  switch (fault) {
    case record_fault::none:
      break;
    case record_fault::negative_mass:
      std::snprintf(what, sizeof what, "the mass %g is negative", m);
      break;
    case record_fault::density_not_above_zero:
      std::snprintf(what, sizeof what, "the density %g is not above zero", ro);
      break;
    case record_fault::beyond_radius_rule:
      std::snprintf(what, sizeof what,
                    "the mass %g over the density %g is too large for the radius rule", m, ro);
      break;
  }
  return what;
}

const char* record_fault_field(record_fault fault) {
  switch (fault) {
    case record_fault::negative_mass:
      return "mass";
    case record_fault::density_not_above_zero:
      return "density";
    default:
      return nullptr;
  }
}

}  // namespace bodies
