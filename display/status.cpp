/*
 * Repaints the status text whole on each call made outside graphics mode.
 */
#include "display/status.h"

#include <cstdio>

#include "display/platform.h"

namespace display {

using namespace bodies;

void info(const run_record& rec, const state& st) {
  if (rec.plot != 0) return;
  // Without this, repeated calls would stack their lines and scroll the console.
  clrscr();
  char line[64];
  std::snprintf(line, sizeof line, " r   : %d\n", st.r);
  cprint(line);
  std::snprintf(line, sizeof line, " Zoom: %f\n", (double)st.zo);
  cprint(line);
}

}  // namespace display
