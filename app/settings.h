// The run's settings from the environment: every ORVANT_* variable, read and checked once,
// before the state file is loaded, into one struct that the driver owns.
#pragma once

#include <string>

#include "sim/scheme.h"

namespace app {

using namespace bodies;

using sim::scheme;

struct settings {
  std::string display;   // ORVANT_DISPLAY: window, terminal or memory; empty: the first that starts
  std::string snapshot;  // ORVANT_SNAPSHOT: the PNG written when the screen closes; empty: none
  int threads = 0;       // ORVANT_THREADS: threads of the step; 0: the tuner's choice
  bool hold = true;      // ORVANT_HOLD: the last picture held until a key
  bool progress = true;  // ORVANT_PROGRESS: the progress line on standard error
  double pace = 0;       // ORVANT_PACE: at most this many passes a second; 0: no limit
  bool exact = false;    // ORVANT_EXACT: the end state in exact digits
  std::string log;       // ORVANT_LOG: the CSV log of the conserved sums; empty: none
  long log_every = 0;    // ORVANT_LOG_EVERY: passes between its rows; 0: the default
  std::string track;     // ORVANT_TRACK: the CSV track of every body; empty: none
  long track_every = 0;  // ORVANT_TRACK_EVERY: passes between its blocks; 0: the default
  std::string movie;     // ORVANT_MOVIE: the animated GIF of the screen; empty: none
  long movie_every = 0;  // ORVANT_MOVIE_EVERY: passes between its frames; 0: the default
  const scheme* sc = &sim::schemes[0];  // ORVANT_SCHEME: the step's scheme; the table's first
  double softening = 0;  // ORVANT_SOFTENING: the pull's softening length, metres; 0: none
  bool merging = true;   // ORVANT_MERGE: overlapping bodies merge
};

// What the run does that the plain program does not ("leapfrog, softening 1000 m, merging
// off"), empty for the default scheme, no softening and merging on.
std::string run_kind(const settings& set);

// Reads every variable into `set`. A value that is not of its variable's kind is refused on
// standard error, after the program's name, as "NAME must be WHAT IT TAKES, not "VALUE"" (the
// value escaped), and 2 is returned; `set` then holds the variables read before it. Else 0.
// An unset or empty variable leaves its default. Merging off without a softening is refused
// the same way, with status 2. First, a variable named ORVANT_ that is none of the table's is
// warned of on standard error, with the nearest name that is; last, a snapshot or movie whose
// name ends in another image's suffix.
int read_settings(settings& set);


}  // namespace app
