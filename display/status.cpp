#include "display/status.h"

#include <cstdio>

#include "display/keys.h"
#include "display/platform.h"

void info(int r, float& zo) {
  if (plot != 0) return;
  clrscr();
  std::printf(" r   : %d\n", r);
  std::printf(" Zoom: %f\n", (double)zo);
}
