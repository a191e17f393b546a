/*
 * Replaces the console's text with two figures while plot is 0.
 */
#include "display/status.h"

#include <cstdio>

#include "display/keys.h"
#include "display/platform.h"

void info(int r, float& zo) {
  if (plot != 0) return;
  clrscr();
  // Even -FLT_MAX, 47 characters under %f, fits with its label.
  char line[64];
  std::snprintf(line, sizeof line, " r   : %d\n", r);
  cprint(line);
  std::snprintf(line, sizeof line, " Zoom: %f\n", (double)zo);
  cprint(line);
}
