// Inside the platform layer: what each way of showing the screen fills in, and what the
// adapters may call back. Nothing outside display/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/platform.h"

// The screen of colour numbers as drawn; colour 0 is the background.
using screenbuf = uint16_t[scrh][scrw];

struct adapter {
  const char* name;
  // Enters graphics mode: 0, or an error code after setting the reason (failwhy).
  int (*start)();
  // Leaves graphics mode and gives back what start took (window, alternate screen).
  void (*stop)();
  // Shows the screen as it stands; `changed` is false when nothing was drawn since last time.
  void (*show)(const screenbuf& screen, bool changed);
  // Least time between two shows, in milliseconds.
  int interval;
  // Handles what happened outside since the last call (window events); may be null.
  void (*events)();
  // Async-signal-safe undo of start for an immediate end or a suspension; may be null.
  void (*emergency)();
  // Async-signal-safe redo of start after a suspension (the next show draws it all); may be
  // null.
  void (*resume)();
  // Shows a line of figures beside the picture (the window's title); may be null.
  void (*title)(const char* text);
  // Shows that the run has ended and that any key closes the screen; may be null (no hold).
  void (*ended)();
  // Turns the screen into the text console (true) and back to the picture, keeping it open
  // between the two; false when it cannot show the console (it is then stopped instead). While
  // it shows the console, show() draws the console and events() still runs. May be null.
  bool (*text)(bool on);
};

// The text console: what the program prints in text mode since the last clear, as 80 x 25
// cells; lines past the last row scroll it up.
constexpr int textcols = 80;
constexpr int textrows = 25;
struct textscreen {
  unsigned char cell[textrows][textcols];  // a blank is ' '
  bool changed;                            // written since the screen last showed it
};
extern textscreen console;

extern const adapter memoryadapter;
extern const adapter windowadapter;
extern const adapter terminaladapter;

// Error codes of initgraph, as graphresult gives them.
enum : int {
  grok = 0,
  grnodisplay = -2,   // the adapter cannot run here (no display server, not a terminal)
  grunknown = -3,     // ORVANT_DISPLAY names no adapter
  grfailed = -4,      // the adapter could start here but failed
};
// Records the reason text that grapherrormsg gives for the code returned next.
int failwhy(int code, const char* why);

// The standard 16-colour palette, RGB; a colour number above 15 cycles through 1..15.
extern const uint8_t palette[16][3];
inline int colourof(int c) { return c <= 15 ? (c < 0 ? 0 : c) : 1 + (c - 1) % 15; }

// Keys from an adapter's own source (the window): one byte, or 0 and a code for keys that
// give two. askend() asks for the end of the run as the end key does.
void pushkey(unsigned char c);
void askend();
// Starts the key session once: terminal input in non-canonical mode, signal handlers, and the
// restoring of both at exit.
void keysession();
// Once the terminal is in use (its modes, its screen): the signals that end the program give it
// back first.
void guardterminal();
// Whether a user types the keys (not a key script) and no end was asked for: for the window,
// standard input is neither a pipe nor a file; else the terminal's modes are the run's.
bool userkeys(bool window);
// Waits for any key, which it consumes, while the screen goes on showing: true on a key,
// false when the end is asked for (a signal, the window closed).
bool waitkey();
// From the key poll about once a millisecond: the progress line and the window's title.
void progresstick(double now);
// Async-signal-safe: erases the progress line, if shown.
void progressgone();
// The passes are done: the line is erased and the title keeps what it is given next.
void progressover();
// Shows the figures in the active screen's title: false when it has none.
bool activetitle(const char* text);
// The active screen shows no picture (the memory screen).
bool showsnothing();

// From the key poll, now and then: frames and adapter events.
void screentick(double now);
// From a signal handler: undo what the active adapter did to the terminal, and redo it.
void emergencystop();
void emergencyresume();

// Milliseconds on a monotonic clock.
double nowms();
// Async-signal-safe: writes all n bytes to fd, or as many as it takes before a failure.
void writeall(int fd, const char* s, size_t n);

// Writes the screen as a 640 x 480 palette PNG; false (with errno-style text in why) on failure.
bool writepng(const char* path, const screenbuf& screen, char* why, int whylen);
