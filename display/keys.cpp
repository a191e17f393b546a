#include "display/keys.h"

#include <cfloat>
#include <cmath>

#include "bodies/table.h"
#include "display/platform.h"
#include "display/status.h"
#include "display/view.h"

int plot = 1;
int ex = 0;

namespace {

// The zoom rounded back to a float; beyond a float's range it becomes infinite, as the
// conversion itself would be undefined there.
float tofloat(ld v) {
  if (v > (ld)FLT_MAX) return INFINITY;
  if (v < -(ld)FLT_MAX) return -INFINITY;
  return (float)v;
}

}  // namespace

int hit(int r, char cha, float& zo) {
  if (cha == '+' || cha == '-') {
    zo = cha == '+' ? tofloat((ld)zo / 2.0L) : tofloat((ld)zo * 2.0L);
    info(r, zo);
    cls();
  } else if (cha == 'e') {
    ex = 1;
  } else if (plot == 1) {
    plot = 0;  // first: closegraph tells a switch to the status screen from the end by it
    closegraph();
    info(r, zo);
  } else {
    if (opengraph() != 0) {
      // Stay in text mode and end the run normally, so that its state is saved.
      ex = 1;
      return 1;
    }
    plot = 1;
  }
  return 0;
}
