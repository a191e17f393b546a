#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bodies/passes.h"
#include "bodies/table.h"
#include "bodies/write.h"
#include "gen/state.h"
#include "gen/tools.h"

namespace gen {

using namespace bodies;
using namespace io;

namespace {

state back;  // kept off the stack

}  // namespace

verdict extend(const extend_options& o, state& st, std::string& note) {
  note.clear();
  if (failure why = load(o.file, st)) return {why};
  if (o.set_zoom) st.zo = o.zoom;
  if (o.set_step) st.h = o.step;
  const long double want = (long double)st.t + o.days;
  if (want > FLT_MAX) {
    char what[120];
    std::snprintf(what, sizeof what,
                  "extend: a run length of %Lg days does not fit the header", want);
    failure why;
    why.field = "DAYS";
    why.message = what;
    return {why, true};
  }
  // A run makes one pass for each time of its clock from 0 that does not pass its run length,
  // so the new length is put half way between the clock of the last pass meant and the next:
  // neither the float of the header nor its six decimals can then add or drop one. A length
  // that falls on a pass (within the six decimals of a day that the writer keeps, 0.0432 s at
  // most), as after a run that reached its end, keeps that pass.
  long double meant = -1;  // passes the run is to make; -1 when it ends only by a key
  st.t = (float)want;
  if (st.h > 0 && want >= 0) {
    const ld slack = std::fmin(0.25L * st.h, 0.05L);
    meant = passes_until(want * (ld)seconds_per_day + slack, 0, st.h);
    if (std::isfinite(meant)) {
      st.t = (float)midway_days(meant, st.h);
    } else {
      meant = -1;
    }
  }

  // What is written must load again as it is: the writer's text read back with the
  // simulator's reader. The writer puts the run length where the passes meant are made, and
  // says so where no float of days can tell them apart.
  failure why;
  std::string text = state_text(st, why, o.exact, &note);
  if (why) {
    why.message = "extend: " + why.message + ", so the state would not load again; nothing was "
                  "written";
    return {why};
  }
  FILE* in = fmemopen(text.data(), text.size(), "r");
  if (in == nullptr) return {system_failure(errno, "extend")};
  const char* shown =
      o.out != nullptr && std::strcmp(o.out, "-") != 0 ? o.out : "(standard output)";
  failure refusal = load(in, shown, back);
  std::fclose(in);
  if (refusal) {
    // The reader's refusal, and what it means here.
    refusal.extra = "extend: the state as written would not load again; nothing was written";
    return {refusal};
  }
  if (!note.empty())
    note = "extend: " + note;
  else if (meant >= 0 && passes_left(back.t, 0, back.h) != meant)
    note = "extend: " + passes_unkept(passes_left(back.t, 0, back.h), meant);
  return {};
}

}  // namespace gen
