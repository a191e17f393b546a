// The 640 x 480 screen of colour numbers and the choice of the adapter that shows it.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "display/adapter.h"
#include "display/keys.h"

namespace screenstate {
uint16_t screen[scrh][scrw];
bool changed = false;
}  // namespace screenstate

using screenstate::changed;
using screenstate::screen;

namespace {

const adapter* active = nullptr;  // non-null while graphics mode is on
std::atomic<const adapter*> shown{nullptr};  // the same, for the signal handler
double lastshow = -1e9;
int result = grok;
char reason[160] = "";

// Candidates for driver 0, in order: the first that can start here wins.
const adapter* const detect[] = {&windowadapter, &terminaladapter, &memoryadapter};

const adapter* byname(const char* name) {
  for (const adapter* ad : detect)
    if (std::strcmp(ad->name, name) == 0) return ad;
  return nullptr;
}

// The memory screen shows nothing.
int memstart() { return grok; }
void memstop() {}
void memshow(const screenbuf&, bool) {}

void snapshot() {
  const char* path = std::getenv("ORVANT_SNAPSHOT");
  if (path == nullptr || *path == '\0') return;
  char why[200];
  if (!writepng(path, screen, why, sizeof why)) {
    std::printf("\n snapshot: unable to write %s: %s\n", path, why);
  }
}

}  // namespace

const adapter memoryadapter = {"memory", memstart, memstop, memshow, 1000,
                               nullptr,  nullptr,  nullptr, nullptr, nullptr};

const uint8_t palette[16][3] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

int failwhy(int code, const char* why) {
  std::snprintf(reason, sizeof reason, "%s", why);
  return code;
}

double nowms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

void initgraph(int* graphdriver, int* graphmode, const char* /*path*/) {
  if (active != nullptr) closegraph();
  keysession();
  std::fflush(stdout);
  const char* forced = std::getenv("ORVANT_DISPLAY");
  result = grnodisplay;
  if (forced != nullptr && *forced != '\0') {
    const adapter* ad = byname(forced);
    if (ad == nullptr) {
      result = failwhy(grunknown, "ORVANT_DISPLAY names no display (window, terminal or memory)");
    } else {
      result = ad->start();
      if (result == grok) active = ad;
    }
  } else {
    for (const adapter* ad : detect) {
      result = ad->start();
      if (result == grok) {
        active = ad;
        break;
      }
    }
  }
  if (active == nullptr) return;
  std::memset(screen, 0, sizeof screen);
  changed = true;
  lastshow = -1e9;
  shown.store(active);
  if (graphdriver) *graphdriver = 0;
  if (graphmode) *graphmode = 0;
}

int graphresult() { return result; }

const char* grapherrormsg(int errorcode) {
  if (errorcode == grok) return "No error";
  return reason[0] ? reason : "graphics cannot start";
}

void cleardevice() {
  std::memset(screen, 0, sizeof screen);
  changed = true;
}

// The run reached its end by its run length (not by "e" or a signal: those set ex first, and a
// switch to the status screen sets plot first) with a user at the keys: the last picture
// stays until any key.
bool holds() {
  if (ex != 0 || plot != 1 || active->ended == nullptr) return false;
  const char* hold = std::getenv("ORVANT_HOLD");
  if (hold != nullptr && std::strcmp(hold, "0") == 0) return false;
  return userkeys(active == &windowadapter);
}

bool activetitle(const char* text) {
  if (active == nullptr || active->title == nullptr) return false;
  active->title(text);
  return true;
}

bool showsnothing() { return active == &memoryadapter; }

void closegraph() {
  if (active == nullptr) return;
  if (plot == 1) progressover();
  else progressgone();
  if (holds()) {
    active->show(screen, changed);
    changed = false;
    lastshow = nowms();
    active->ended();
    waitkey();
  }
  shown.store(nullptr);
  const adapter* ad = active;
  active = nullptr;
  ad->stop();
  // After the adapter has given the terminal back, so that a failure shows on the normal screen.
  snapshot();
  std::fflush(stdout);
}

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

// Called from the key poll about every quarter millisecond: shows a frame when one is due
// and lets the adapter handle its events.
void screentick(double now) {
  if (active == nullptr) return;
  if (active->events) active->events();
  if (active == nullptr) return;
  if (now - lastshow >= active->interval) {
    active->show(screen, changed);
    changed = false;
    lastshow = now;
  }
}

// Async-signal-safe: gives back the terminal when the program ends at once or is suspended,
// and takes it again when it goes on.
void emergencystop() {
  progressgone();
  const adapter* ad = shown.load();
  if (ad != nullptr && ad->emergency != nullptr) ad->emergency();
}

void emergencyresume() {
  const adapter* ad = shown.load();
  if (ad != nullptr && ad->resume != nullptr) ad->resume();
}
