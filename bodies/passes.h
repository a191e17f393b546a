// The passes a run makes. The main loop makes one at each elapsed time s = 0, h, 2h, ... (by
// its own additions, each rounded to a double: clock_tick) that does not pass the run's span
// (run_span), and stops at the first that does. The count follows those additions exactly for
// any number of passes, a stretch at a time (passes.cpp), never by division.
#pragma once

#include <cmath>
#include <string>

#include "bodies/table.h"

namespace bodies {

// The clock of one pass: s grows by h, the sum carried in extended precision and stored as a
// double, as the main loop stores it.
inline double clock_tick(double s, double h) { return (double)((ld)s + (ld)h); }

// The last pass over `span` seconds at a step h above 0, the first pass being pass 0, by
// division: floor(span / h + slack), `slack` a part of a step the span may fall short by. An
// estimate, for what needs no exact count (a spacing).
inline long double last_pass(long double span, double h, long double slack = 0) {
  return std::floor(span / (ld)h + slack);
}

// The passes over `span` seconds at a step h above 0, by division: none for a span below 0.
inline long double passes_in(long double span, double h) {
  return span >= 0 ? last_pass(span, h) + 1 : 0;
}

// The passes the main loop makes from the elapsed time s at step h while s does not pass
// `span`, counted as it counts them. Infinite where it never stops: a step of 0 or below, or
// one too small to move the clock before the span is passed.
long double passes_until(long double span, double s, double h);

// The passes still to come of a run of t days at step h, the elapsed time being s.
long double passes_left(float t, double s, double h);

// The elapsed time after n passes from s at step h above 0 (n a whole number, 0 or more), as
// the main loop's clock stands then.
double clock_after(long double n, double s, double h);

// The time in days half way between the clocks of the n-th pass from 0 (n at least 1) and the
// next, at a step h above 0: a run length there makes exactly n passes, with room on either
// side for the rounding of the header's float and its six decimals.
long double midway_days(long double n, double h);

// Where a run length written cannot make the passes meant: "the run length as written makes
// MADE passes, not MEANT: at this step, a float of days cannot tell them apart".
std::string passes_unkept(long double made, long double meant);

}  // namespace bodies
