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

namespace {

gen::state st, back;  // kept off the stack

}  // namespace

int extend(const extendopts& o) {
  if (!gen::load(o.file, st)) return 1;
  if (o.setzoom) st.zo = o.zoom;
  if (o.setstep) st.h = o.step;
  const long double want = (long double)st.t + o.days;
  if (want > FLT_MAX) {
    std::fprintf(stderr, "orvant-gen: extend: a run length of %Lg days does not fit the header\n",
                 want);
    return 2;
  }
  // A run makes one pass for each step from 0 that does not pass its run length, so the new
  // length is put half a step beyond the last pass meant: neither the float of the header nor
  // its six decimals can then add or drop one. A length that falls on a step (within the six
  // decimals of a day that the writer keeps, 0.0432 s at most), as after a run that reached
  // its end, keeps that pass.
  long double meant = -1;  // passes the run is to make; -1 when it ends only by a key
  st.t = (float)want;
  if (st.h > 0 && want >= 0) {
    long double last =
        last_pass(want * (ld)seconds_per_day, st.h, std::fmin(0.25L, 0.05L / st.h));
    st.t = (float)((last + 0.5L) * st.h / (ld)seconds_per_day);
    meant = last + 1;
  }

  // What is written must load again as it is: the writer's text read back with the
  // simulator's reader. The writer puts the run length where the passes meant are made, and
  // says so where no float of days can tell them apart.
  failure why;
  std::string note;
  std::string text = state_text(st, why, o.exact, &note);
  if (why) {
    std::fprintf(stderr, "orvant-gen: extend: %s, so the state would not load again; nothing "
                         "was written\n", why.message.c_str());
    return 1;
  }
  FILE* in = fmemopen(text.data(), text.size(), "r");
  if (in == nullptr) {
    std::fprintf(stderr, "orvant-gen: extend: %s\n", std::strerror(errno));
    return 1;
  }
  const char* shown =
      o.out != nullptr && std::strcmp(o.out, "-") != 0 ? o.out : "(standard output)";
  bool loads = gen::load(in, shown, back);
  std::fclose(in);
  if (!loads) {
    std::fprintf(stderr, "orvant-gen: extend: the state as written would not load again; "
                         "nothing was written\n");
    return 1;
  }
  if (!note.empty())
    std::fprintf(stderr, "orvant-gen: extend: %s\n", note.c_str());
  else if (meant >= 0 && passes_left(back.t, 0, back.h) != meant)
    std::fprintf(stderr, "orvant-gen: extend: %s\n",
                 passes_unkept(passes_left(back.t, 0, back.h), meant).c_str());
  return gen::write(o.out, st, o.exact);
}
