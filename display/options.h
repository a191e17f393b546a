// What the screen follows, from the settings the driver read: which screen starts, the hold of
// the last picture, the snapshot, the progress line and the pace.
#pragma once

#include <string>

#include "io/failure.h"

namespace display {


struct display_options {
  std::string display;   // window, terminal or memory; empty: the first that starts
  std::string snapshot;  // the PNG written when the screen closes; empty: none
  bool hold = true;      // the last picture held until a key
  bool progress = true;  // the progress line on standard error
  double pace = 0;       // at most this many passes a second; 0: no limit
};

// Given before the screen first opens; until then the defaults.
void use_options(const display_options& opt);
const display_options& screen_options();

// The snapshot's file `path` that cannot be written, and why: "snapshot: unable to write PATH:
// WHY", on standard output and standard error; before the run or as the screen closes.
io::failure snapshot_refusal(const char* path, const std::string& why);

}  // namespace display
