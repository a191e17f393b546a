// The passes a run makes. The main loop makes one at each elapsed time s = 0, h, 2h, ... (by
// its own additions, each rounded to a double) that does not pass the run's span (run_span),
// and stops at the first that does.
#pragma once

#include <cmath>
#include <string>

#include "bodies/table.h"

namespace bodies {


// The last pass over `span` seconds at a step h above 0, the first pass being pass 0, by
// division: floor(span / h + slack), `slack` a part of a step the span may fall short by.
inline long double last_pass(long double span, double h, long double slack = 0) {
  return std::floor(span / (ld)h + slack);
}

// The passes over `span` seconds at a step h above 0, by division: none for a span below 0.
inline long double passes_in(long double span, double h) {
  return span >= 0 ? last_pass(span, h) + 1 : 0;
}

// The passes still to come of a run of t days at step h, the elapsed time being s, counted as
// the main loop makes them (up to about four million, beyond by division). Infinite for a step
// of 0 or below, whose run never ends.
long double passes_left(float t, double s, double h);

// Where a run length written cannot make the passes meant: "the run length as written makes
// MADE passes, not MEANT: at this step, a float of days cannot tell them apart".
std::string passes_unkept(long double made, long double meant);

}  // namespace bodies
