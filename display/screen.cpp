// The 640 x 480 screen of colour numbers and the choice of the adapter that shows it; beside
// them the memory screen, and the platform layer's palette, clock and write loop. The text
// console that text mode prints to is in text_screen.cpp.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <string>

#include "display/adapter.h"
#include "display/clock.h"
#include "display/console.h"
#include "display/options.h"
#include "display/palette.h"
#include "display/progress.h"
#include "display/snapshot.h"
#include "io/say.h"

namespace display {

using namespace io;

namespace {

screen_buffer screen;      // colour numbers as drawn
bool changed = false;  // drawn on since the adapter last showed it

const adapter* active = nullptr;  // non-null while graphics mode is on
const adapter* kept = nullptr;    // the window, kept open for the text console in text mode
std::atomic<const adapter*> shown{nullptr};  // the same, for the signal handler
double last_show = -1e9;
int result = grok;
char reason[160] = "";

// Candidates for driver 0, in order: the first that can start here wins. A build without
// SDL2 has no window screen, and says so when it is asked for.
#ifdef ORVANT_WINDOW
const adapter* const detect[] = {&window_adapter, &terminal_adapter, &memory_adapter};
const char* const nowindow = nullptr;
#else
const adapter* const detect[] = {&terminal_adapter, &memory_adapter};
const char* const nowindow =
    "this build has no window screen (built without SDL2: install libsdl2-dev and build again)";
#endif

const adapter* byname(const char* name) {
  for (const adapter* ad : detect)
    if (std::strcmp(ad->name, name) == 0) return ad;
  return nullptr;
}

// The memory screen shows nothing.
int mem_start() { return grok; }
void mem_stop() {}
void mem_show(const screen_buffer&, bool) {}

bool lost_snapshot = false;

// The key source's hooks into the screen (below).
void screen_tick(double now, bool slow);
void emergency_stop();
void emergency_resume();
void atexit_close();

display_options chosen;  // the driver's, once given

void snapshot() {
  if (chosen.snapshot.empty()) return;
  const char* path = chosen.snapshot.c_str();
  char why[400];
  if (!write_png(path, screen, why, sizeof why)) {
    lost_snapshot = true;
    say(snapshot_refusal(path, why));
  }
}

}  // namespace

const adapter memory_adapter = {
    .name = "memory", .start = mem_start, .stop = mem_stop, .show = mem_show, .interval = 1000};

const uint8_t palette[16][3] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

int fail_why(int code, const char* why) {
  std::snprintf(reason, sizeof reason, "%s", why);
  return code;
}

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

namespace {

// The adapter that starts: the one ORVANT_DISPLAY names, else the first that can; null after
// setting result when none does.
const adapter* startone() {
  const char* forced = chosen.display.c_str();
  if (*forced != '\0') {
    const adapter* ad = byname(forced);
    if (ad == nullptr) {
      if (nowindow != nullptr && std::strcmp(forced, "window") == 0)
        result = fail_why(grnodisplay, nowindow);
      else
        result = fail_why(grunknown, "ORVANT_DISPLAY names no display (window, terminal or memory)");
      return nullptr;
    }
    result = ad->start();
    return result == grok ? ad : nullptr;
  }
  result = grnodisplay;
  for (const adapter* ad : detect) {
    result = ad->start();
    if (result == grok) return ad;
  }
  return nullptr;
}

}  // namespace

void initgraph(int* graphdriver, int* graphmode, const char* /*path*/) {
  if (active != nullptr) closegraph();
  hook_keys({.tick = screen_tick, .stop = emergency_stop, .resume = emergency_resume,
             .at_exit = atexit_close});
  key_session();
  std::fflush(stdout);
  if (kept != nullptr) {
    // Back from the text console to the picture, in the same window.
    active = kept;
    kept = nullptr;
    active->text(false);
    result = grok;
  } else {
    active = startone();
  }
  if (active == nullptr) return;
  std::memset(screen, 0, sizeof screen);
  changed = true;
  last_show = -1e9;
  shown.store(active);
  if (graphdriver) *graphdriver = 0;
  if (graphmode) *graphmode = 0;
}

int graphresult() { return result; }

void use_options(const display_options& opt) { chosen = opt; }

failure snapshot_refusal(const char* path, const std::string& why) {
  failure f;
  f.file = path;
  f.message = "snapshot: unable to write " + shownname(path) + ": " + why;
  f.out = "\n " + f.message + "\n";
  return f;
}

const display_options& screen_options() { return chosen; }

bool snapshot_lost() { return lost_snapshot; }

const char* grapherrormsg(int errorcode) {
  if (errorcode == grok) return "No error";
  return reason[0] ? reason : "graphics cannot start";
}

void putpixel(int x, int y, int color) {
#ifdef ORVANT_FUZZ_OFFSCREEN_ABORT
  // Fuzz builds: the view must never ask for a point off the screen.
  if (x < 0 || x >= scrw || y < 0 || y >= scrh) std::abort();
#endif
  if (x < 0 || x >= scrw || y < 0 || y >= scrh) return;
  screen[y][x] = (uint16_t)(color & 0xFFFF);
  changed = true;
}

const screen_buffer& screen_pixels() { return screen; }

bool screen_drawn() { return changed; }

void forget_drawn() { changed = false; }

void cleardevice() {
  std::memset(screen, 0, sizeof screen);
  changed = true;
}

// The run reached its end by its run length (not by "e" or a signal: those set ex first, and a
// switch to the status screen sets plot first) with a user at the keys: the last picture
// stays until any key.
bool holds(const run_record& rec) {
  if (!rec.hold || rec.ex != 0 || rec.plot != 1 || active->ended == nullptr) return false;
  if (!chosen.hold) return false;
  return user_keys(std::strcmp(active->name, "window") == 0);  // keys from the window itself
}


namespace {

// Leaves graphics mode: `totext` keeps the window for the text console, `hold` holds the last
// picture first.
void leave(bool totext, bool hold, bool over) {
  if (active == nullptr) {
    // The end in text mode: the window of the console goes too.
    if (kept != nullptr) {
      const adapter* ad = kept;
      kept = nullptr;
      ad->stop();
    }
    return;
  }
  if (over) progress_over();
  else progress_gone();
  if (hold) {
    active->show(screen, changed);
    changed = false;
    last_show = now_ms();
    active->ended();
    wait_key();
  }
  shown.store(nullptr);
  const adapter* ad = active;
  active = nullptr;
  // A switch to the status screen keeps the window for its text console.
  if (totext && ad->text != nullptr && ad->text(true)) kept = ad;
  else ad->stop();
  // After the adapter has given the terminal back, so that a failure shows on the normal screen.
  snapshot();
  std::fflush(stdout);
}

}  // namespace

void closegraph(const run_record& rec) {
  leave(rec.plot == 0, active != nullptr && holds(rec), rec.plot == 1);
}

void closegraph() { leave(false, false, true); }

int getpixel(int x, int y) {
  if (x < 0 || x >= scrw || y < 0 || y >= scrh) return 0;
  return screen[y][x];
}

namespace {

// Shows the figures in the active screen's title: false when it has none.
bool active_title(const char* text) {
  if (active == nullptr || active->title == nullptr) return false;
  active->title(text);
  return true;
}

// From the key poll (kbhit about every quarter millisecond, wait_key about every ten): shows a
// frame when one is due and lets the adapter handle its events; at most about once a
// millisecond (`slow`), the figures in the title, or on the progress line where nothing shows
// the picture (the memory screen).
void screen_tick(double now, bool slow) {
  if (const adapter* ad = active != nullptr ? active : kept; ad != nullptr) {
    if (ad->events) ad->events();
    if (now - last_show >= ad->interval) {
      ad->show(screen, changed);
      changed = false;
      last_show = now;
    }
  }
  char line[200];
  if (slow && progress_due(now, line, sizeof line))
    progress_shown(active_title(line) || (active == &memory_adapter && progress_draw(line)), now);
}

// Async-signal-safe: gives back the terminal when the program ends at once or is suspended,
// and takes it again when it goes on.
void emergency_stop() {
  progress_gone();
  const adapter* ad = shown.load();
  if (ad != nullptr && ad->emergency != nullptr) ad->emergency();
}

void emergency_resume() {
  const adapter* ad = shown.load();
  if (ad != nullptr && ad->resume != nullptr) ad->resume();
}

void atexit_close() { closegraph(); }

}  // namespace

}  // namespace display
