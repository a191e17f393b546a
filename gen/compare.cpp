#include <cmath>
#include <cstdio>

#include "bodies/table.h"
#include "gen/state.h"
#include "gen/tools.h"

namespace {

gen::state before, after;  // kept off the stack

// One row: the two values and the change of the second from the first, relative to `scale`
// (the first value's size when none is given).
void row(const char* label, long double a, long double b, long double scale = -1) {
  if (scale < 0) scale = std::fabs(a);
  std::printf("%-29s %15.7Lg %15.7Lg", label, a, b);
  if (scale > 0)
    std::printf("   %+.2Le\n", (b - a) / scale);
  else
    std::printf("   %s\n", a == b ? "none" : "(from zero)");
}

}  // namespace

int compare(const char* start, const char* end) {
  if (!gen::load(start, before) || !gen::load(end, after)) return 1;
  const gen::totals s = gen::sums(before), e = gen::sums(after);
  std::printf("start  %s: %d bodies, %.7g days to go\n", gen::shownname(start).c_str(), before.n(),
              (double)before.t);
  std::printf("end    %s: %d bodies, %.7g days to go\n\n", gen::shownname(end).c_str(), after.n(),
              (double)after.t);
  std::printf("%-29s %15s %15s   %s\n", "", "start", "end", "relative change");
  std::printf("%-29s %15d %15d   ", "bodies", before.n(), after.n());
  int merged = before.n() - after.n();
  if (merged >= 0)
    std::printf("%d merge%s\n", merged, merged == 1 ? "" : "s");
  else
    std::printf("%d more\n", -merged);
  row("total mass [kg]", s.mass, e.mass);
  const char* const axis[3] = {"x", "y", "z"};
  char label[40];
  for (int j = 0; j < 3; ++j) {
    std::snprintf(label, sizeof label, "momentum %s [kg m/s]", axis[j]);
    row(label, s.momentum[j], e.momentum[j], s.absmomentum);
  }
  row("kinetic energy [J]", s.kinetic, e.kinetic);
  row("potential energy [J]", s.potential, e.potential);
  row("total energy [J]", s.kinetic + s.potential, e.kinetic + e.potential);
  for (int j = 0; j < 3; ++j) {
    std::snprintf(label, sizeof label, "angular momentum %s [kg m2/s]", axis[j]);
    row(label, s.angular[j], e.angular[j], s.absangular);
  }
  std::printf(
      "\nChanges are (end - start) / |start|; for momentum and angular momentum (about the\n"
      "origin), relative to the sum of every body's |m v| and |m r x v| at the start. Energies\n"
      "with G = %g, each pair once.\n",
      gconstant);
  return 0;
}
