#include "display/view.h"

#include <cstdio>

#include "display/keys.h"
#include "display/platform.h"

int opengraph() {
  int graphdriver = 0;
  int graphmode = 0;
  initgraph(&graphdriver, &graphmode, "");
  int errorcode = graphresult();
  if (errorcode != 0) {
    std::printf("\n\n  graphresult()!=grOk\n");
    std::printf("  Graphics error: %s\n", grapherrormsg(errorcode));
    return 1;
  }
  return 0;
}

void cls() {
  if (plot == 1) cleardevice();
}
