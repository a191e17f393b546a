#include "bodies/passes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bodies {

namespace {

// The clock as the walk left it: the passes made and the elapsed time after them.
struct walked {
  long double passes = 0;
  double s = 0;
};

// The passes the loop makes from s at step h above 0 while s does not pass `span`, at most
// `most` of them. Where s and the next two times lie in one binade and the clock grows by the
// same amount d twice, it grows by d at every pass until near the binade's top: each sum is
// s + h rounded to the binade's spacing u, in which s is a whole number, so the rounding adds
// the same amount whatever s (a tie, which goes to the even neighbour, alternates between two
// amounts from an odd s and gives one amount from an even s; two equal steps in a row show the
// even one). That stretch is taken at once, up to 2u below the top, where a sum could round
// at the next binade's spacing; the few passes between stretches are made one by one.
walked walk(double s, double h, long double span, long double most) {
  walked w;
  while (w.passes < most && (ld)s <= span) {
    const double s1 = clock_tick(s, h);
    if (s1 == s) {  // the clock stands still: the loop never passes the span
      w.passes = INFINITY;
      break;
    }
    if (s > 0) {
      const double s2 = clock_tick(s1, h);
      int e0 = 0, e2 = 0;
      std::frexp(s, &e0);
      std::frexp(s2, &e2);
      const ld d = (ld)s1 - (ld)s;
      if (e0 == e2 && (ld)s2 - (ld)s1 == d) {
        const ld u = std::ldexp(1.0L, std::max(e0 - 53, -1074));
        const ld limit = std::ldexp(1.0L, e0) - 2 * u;
        // Times s + k d for k = 0 to stretch all lie at or below the limit, and the sums
        // between them are exact in ld (whole multiples of u below 2^e0).
        ld stretch = std::floor((limit - (ld)s) / d);
        while (stretch > 0 && (ld)s + stretch * d > limit) --stretch;
        while ((ld)s + (stretch + 1) * d <= limit) ++stretch;
        if (stretch > 0) {
          // Passes at s + k d for k below `stretch`, as far as they do not pass the span.
          ld made = stretch;
          if ((ld)s + (made - 1) * d > span) {
            ld k = std::clamp(std::floor((span - (ld)s) / d), 0.0L, made - 1);
            while (k > 0 && (ld)s + k * d > span) --k;
            while (k + 1 < made && (ld)s + (k + 1) * d <= span) ++k;
            made = k + 1;
          }
          made = std::min(made, most - w.passes);
          w.passes += made;
          s = (double)((ld)s + made * d);
          continue;
        }
      }
    }
    ++w.passes;
    s = s1;
  }
  w.s = s;
  return w;
}

}  // namespace

long double passes_until(long double span, double s, double h) {
  if (!((ld)s <= span)) return 0;
  if (!(h > 0)) return INFINITY;
  return walk(s, h, span, INFINITY).passes;
}

long double passes_left(float t, double s, double h) {
  if (!pass_due(t, s)) return 0;
  return passes_until(run_span(t), s, h);
}

double clock_after(long double n, double s, double h) {
  if (!(h > 0)) return (double)((ld)s + n * (ld)h);  // no pass by pass clock to follow
  return walk(s, h, INFINITY, n).s;
}

long double midway_days(long double n, double h) {
  const double last = clock_after(n - 1, 0, h);
  return ((ld)last + (ld)clock_tick(last, h)) / 2 / (ld)seconds_per_day;
}

std::string passes_unkept(long double made, long double meant) {
  const char* const form =
      "the run length as written makes %.0Lf passes, not %.0Lf: at this step, a float of days "
      "cannot tell them apart";
  const int n = std::snprintf(nullptr, 0, form, made, meant);
  std::string text(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) std::snprintf(text.data(), text.size() + 1, form, made, meant);
  return text;
}

}  // namespace bodies
