// Inside the platform layer: the table that each way of showing the screen fills in (memory,
// terminal, window), the three that exist, and how one says why it cannot start. Only
// screen.cpp chooses among them and calls them; the PNG writer takes the screen's type.
#pragma once

#include <cstdint>

#include "display/platform.h"

namespace display {


struct adapter {
  const char* name = nullptr;
  // Enters graphics mode: 0, or an error code after setting the reason (fail_why).
  int (*start)() = nullptr;
  // Leaves graphics mode and gives back what start took (window, alternate screen).
  void (*stop)() = nullptr;
  // Shows the screen as it stands; `changed` is false when nothing was drawn since last time.
  void (*show)(const screen_buffer& screen, bool changed) = nullptr;
  // Least time between two shows, in milliseconds.
  int interval = 0;
  // Handles what happened outside since the last call (window events); may be null.
  void (*events)() = nullptr;
  // Async-signal-safe undo of start for an immediate end or a suspension; may be null.
  void (*emergency)() = nullptr;
  // Async-signal-safe redo of start after a suspension (the next show draws it all); may be
  // null.
  void (*resume)() = nullptr;
  // Shows a line of figures beside the picture (the window's title); may be null.
  void (*title)(const char* text) = nullptr;
  // Shows that the run has ended and that any key closes the screen; may be null (no hold).
  void (*ended)() = nullptr;
  // Turns the screen into the text console (true) and back to the picture, keeping it open
  // between the two; false when it cannot show the console (it is then stopped instead). While
  // it shows the console, show() draws the console and events() still runs. May be null.
  bool (*text)(bool on) = nullptr;
};

extern const adapter memory_adapter;
extern const adapter window_adapter;
extern const adapter terminal_adapter;

// Error codes of initgraph, as graphresult gives them.
enum : int {
  grok = 0,
  grnodisplay = -2,   // the adapter cannot run here (no display server, not a terminal)
  grunknown = -3,     // ORVANT_DISPLAY names no adapter
  grfailed = -4,      // the adapter could start here but failed
};
// Records the reason text that grapherrormsg gives for the code returned next.
int fail_why(int code, const char* why);

}  // namespace display
