#include "display/keys.h"

#include <cfloat>
#include <cmath>

#include "bodies/table.h"
#include "display/platform.h"
#include "display/status.h"
#include "display/view.h"
#include "io/say.h"

namespace display {

using namespace bodies;
using namespace io;

namespace {

// The zoom rounded back to a float; beyond a float's range it becomes infinite, as the
// conversion itself would be undefined there.
float tofloat(ld v) {
  if (v > (ld)FLT_MAX) return INFINITY;
  if (v < -(ld)FLT_MAX) return -INFINITY;
  return (float)v;
}

}  // namespace

int hit(run_record& rec, state& st, char cha) {
  float& zo = st.zo;
  if (cha == '+' || cha == '-') {
    zo = cha == '+' ? tofloat((ld)zo / 2.0L) : tofloat((ld)zo * 2.0L);
    info(rec, st);
    cls(rec);
  } else if (cha == 'e') {
    rec.ex = 1;
  } else if (rec.plot == 1) {
    rec.plot = 0;  // first: closegraph tells a switch to the status screen from the end by it
    closegraph(rec);
    info(rec, st);
  } else {
    if (const failure f = opengraph()) {
      // Stay in text mode and end the run normally, so that its state is saved; said now, in
      // its place among the status screen's lines.
      say(f);
      rec.ex = 1;
      return 1;
    }
    rec.plot = 1;
  }
  return 0;
}

}  // namespace display
