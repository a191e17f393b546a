#include <unistd.h>

#include <cstdio>
#include <cstring>


#include "display/platform.h"

namespace {

// What an adapter fills in to show the screen somewhere. The memory adapter shows nothing.
struct adapter {
  const char* name;
  int (*start)();  // 0 when it can run here, else an error code
  void (*stop)();
};

int memstart() { return 0; }
void memstop() {}

const adapter memory = {"memory", memstart, memstop};

unsigned short screen[scrh][scrw];  // colour numbers as drawn
const adapter* active = nullptr;  // non-null while graphics mode is on
int result = 0;

}  // namespace

void initgraph(int* graphdriver, int* graphmode, const char* /*path*/) {
  const adapter* ad = &memory;
  result = ad->start();
  if (result != 0) return;
  active = ad;
  if (graphdriver) *graphdriver = 0;
  if (graphmode) *graphmode = 0;
  std::memset(screen, 0, sizeof screen);
}

int graphresult() { return result; }

const char* grapherrormsg(int errorcode) {
  switch (errorcode) {
    case 0:
      return "No error";
    default:
      return "Graphics display cannot start";
  }
}

void putpixel(int x, int y, int color) {
  if (x < 0 || x >= scrw || y < 0 || y >= scrh) return;
  screen[y][x] = (unsigned short)(color & 0xFFFF);
}

void cleardevice() { std::memset(screen, 0, sizeof screen); }

void closegraph() {
  if (active == nullptr) return;
  active->stop();
  active = nullptr;
}

int kbhit() { return 0; }

int getch() { return 0; }

void clrscr() {
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\033[H\033[2J", stdout);
    std::fflush(stdout);
  }
}

int getpixel(int x, int y) {
  if (x < 0 || x >= scrw || y < 0 || y >= scrh) return 0;
  return screen[y][x];
}
