// The graphics and console operations the simulator draws and reads keys through.
// One 640 x 480 screen of colour numbers, column 0 at the left, row 0 at the top, colour 0 the
// background. An adapter behind it shows the screen: a window, the terminal, or nothing (the
// memory screen), the first that can start here unless ORVANT_DISPLAY names one.
#pragma once

#include <cstdint>
#ifdef ORVANT_FUZZ_OFFSCREEN_ABORT
#include <cstdlib>
#endif

struct settings;
// The settings the screen follows (which one starts, the hold, the snapshot, the progress line
// and the pace): the driver's, given before the screen first opens; until then the defaults.
void use_settings(const settings& set);
const settings& run_settings();

constexpr int scrw = 640;
constexpr int scrh = 480;

namespace screenstate {
extern uint16_t screen[scrh][scrw];  // colour numbers as drawn
extern bool changed;                 // drawn on since the adapter last showed it
}  // namespace screenstate

// Enters graphics mode with a blank screen on the first screen that can start (or the one
// ORVANT_DISPLAY names). *graphdriver and the driver path are accepted for form and not read;
// *graphdriver and *graphmode are set to 0.
void initgraph(int* graphdriver, int* graphmode, const char* path);
// 0 when the last initgraph succeeded, else an error code for grapherrormsg.
int graphresult();
const char* grapherrormsg(int errorcode);
// Sets one pixel; a point off the screen is ignored. Inline: one store per body and pass,
// with no call that would spill the extended registers of the caller's loop.
inline void putpixel(int x, int y, int color) {
#ifdef ORVANT_FUZZ_OFFSCREEN_ABORT
  // Fuzz builds: the view must never ask for a point off the screen.
  if (x < 0 || x >= scrw || y < 0 || y >= scrh) std::abort();
#endif
  if (x < 0 || x >= scrw || y < 0 || y >= scrh) return;
  screenstate::screen[y][x] = (uint16_t)(color & 0xFFFF);
  screenstate::changed = true;
}
// Blanks the whole screen to colour 0.
void cleardevice();
// Leaves graphics mode; does nothing when it is not on.
void closegraph();

// Non-zero while a key is waiting; never waits and consumes no key. It is also the screen's
// heartbeat: now and then (the clock is read only every so many calls) it shows a frame that
// is due and pumps the window's events (its keys, its closing), and at most about once a
// millisecond it updates the progress line and reads standard input.
int kbhit();
// The next key, not echoed; a key of two characters gives them on two calls. Never waits: 0
// when no key is waiting. An end asked for (a signal, the window closed) comes as 'e'.
int getch();
// True once a picture asked for by ORVANT_SNAPSHOT could not be written (the message printed).
bool snapshotlost();
// Blanks the text screen (only when standard output is a terminal) and the window's console.
void clrscr();
// Prints text in text mode: on standard output, and in the window's console.
void cprint(const char* text);

// The colour number of one pixel of the screen, 0 off the screen (for tests).
int getpixel(int x, int y);
