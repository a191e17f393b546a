// The graphics and console operations the simulator draws and reads keys through.
// One 640 x 480 screen of colour numbers, column 0 at the left, row 0 at the top, colour 0 the
// background. An adapter behind it shows the screen: a window, the terminal, or nothing (the
// memory screen), the first that can start here unless ORVANT_DISPLAY names one.
#pragma once

#include <cstdint>

#include "display/record.h"

namespace display {


constexpr int scrw = 640;
constexpr int scrh = 480;

// The screen of colour numbers as drawn; colour 0 is the background.
using screen_buffer = uint16_t[scrh][scrw];

// Enters graphics mode with a blank screen on the first screen that can start (or the one
// ORVANT_DISPLAY names). *graphdriver and the driver path are accepted for form and not read;
// *graphdriver and *graphmode are set to 0.
void initgraph(int* graphdriver, int* graphmode, const char* path);
// 0 when the last initgraph succeeded, else an error code for grapherrormsg.
int graphresult();
const char* grapherrormsg(int errorcode);
// Sets one pixel; a point off the screen is ignored.
void putpixel(int x, int y, int color);
// Blanks the whole screen to colour 0.
void cleardevice();
// Leaves graphics mode as the run's keys and its end do: a switch to the status screen keeps
// the window for its text console; the run's natural end with a user at the keys holds the
// last picture until a key (as the options and the record allow).
void closegraph(const run_record& rec);
// Leaves graphics mode, and the window of the text console, at once; does nothing when
// neither is on.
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
bool snapshot_lost();
// Blanks the text screen (only when standard output is a terminal) and the window's console.
void clrscr();
// Prints text in text mode: on standard output, and in the window's console.
void cprint(const char* text);

// The colour number of one pixel of the screen, 0 off the screen (for tests).
int getpixel(int x, int y);
// The whole screen as drawn, for the movie and the snapshot.
const screen_buffer& screen_pixels();
// Whether anything was drawn since the adapter last showed the screen (or since forget_drawn).
bool screen_drawn();
void forget_drawn();

}  // namespace display
