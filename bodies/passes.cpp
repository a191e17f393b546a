#include "bodies/passes.h"

#include <cmath>
#include <cstdio>

namespace bodies {


long double passes_left(float t, double s, double h) {
  if (!pass_due(t, s)) return 0;
  if (!(h > 0)) return INFINITY;
  const long double estimate = passes_in((ld)run_span(t) - (ld)s, h);
  constexpr long counted = 1L << 22;
  if (estimate > counted) return estimate;
  long n = 0;
  while (pass_due(t, s) && n <= 2 * counted) {
    s = (double)((ld)s + (ld)h);
    ++n;
  }
  return n > 2 * counted ? estimate : (long double)n;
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
