#include "display/view.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "bodies/table.h"
#include "display/platform.h"
#include "io/say.h"

namespace display {

using namespace bodies;
using namespace io;

failure opengraph() {
  int graphdriver = 0;
  int graphmode = 0;
  initgraph(&graphdriver, &graphmode, "");
  int errorcode = graphresult();
  if (errorcode == 0) return {};
  const char* why = grapherrormsg(errorcode);
  failure f;
  f.out = std::string("\n\n  graphresult()!=grOk\n  Graphics error: ") + why + "\n";
  f.message = std::string("graphics error: ") + why;
  return f;
}

// Built twice: where the processor has SSE3, its truncating store converts the extended values
// to int without switching the x87 rounding mode, which would otherwise stall every pixel.
// Not with clang, whose clones (clang 14) are not reached from other files.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("sse3", "default")))
#endif
void flatscr(const double* x, const double* y, const state& st) {
  const float zo = st.zo;
  const int r = st.r;
  // A zoom of zero or beyond a float's range has no picture: nothing is drawn.
  if (!(zo != 0 && std::isfinite(zo))) return;
  for (int a = 0; a <= r; ++a) {
    ld col = (ld)x[a] / (ld)zo + (ld)(scrw / 2);
    ld row = (ld)(scrh / 2) - (ld)y[a] / (ld)zo;
    // Truncation toward zero puts (-1, 640) on columns 0..639; anything else, NaN included,
    // is off the screen and is not converted at all.
    if (!(col > -1.0L && col < (ld)scrw && row > -1.0L && row < (ld)scrh)) continue;
    putpixel((int)col, (int)row, a + 1);
  }
}

void cls(const run_record& rec) {
  if (rec.plot == 1) cleardevice();
}

}  // namespace display
