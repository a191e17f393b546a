// orvant-gen's tools on state files that exist: info tells what one holds, extend gives a run
// more days, at gives the state of a tracked pass, compare shows what a run kept of the conserved quantities. They print their
// figures on standard output; what goes wrong comes back for orvant-gen's main to say.
#pragma once

#include <string>
#include <vector>

#include "gen/state.h"
#include "io/failure.h"

namespace gen {

using namespace bodies;
using namespace io;

// What a tool came to: `why` is empty when it did its work; `refused` tells what was asked
// and cannot be done (the arguments' status) from a file that could not be read or written.
struct verdict {
  failure why;
  bool refused = false;
};

// Reads the state file `name` ("-" for standard input) with the simulator's reader and prints
// what it holds on standard output: each body, the totals, the closest pair, any overlaps and
// a zoom that fits the bodies on the screen; the potential energy with the pull's softening
// `softening` (metres, 0: none). An empty failure, or the reader's refusal.
failure summary(const char* name, double softening);

// The same files as one CSV table on standard output, for an ensemble of runs: a header, then
// one row per file with its bodies, mass, energies, momentum, angular momentum and centre of
// mass summed and printed as the run's log sums and prints them, and its run length left in
// days; a name with a comma, a quote or a line break quoted. Nothing is printed when a file is
// refused: the reader's refusal comes back.
failure summary_table(const std::vector<const char*>& names);

struct extend_options {
  const char* file = nullptr;  // "-": standard input
  double days = 0;
  bool set_zoom = false, set_step = false;
  float zoom = 0;
  double step = 0;
  const char* out = nullptr;  // nullptr or "-": standard output
  bool exact = false;         // the state as it will be written: in exact digits
};

// Reads the file into `st` and adds `days` to its run length left (and sets the zoom and the
// step when asked), so that the state loads again as it will be written to `out`. Refused when
// the new run length does not fit the header's float; failed when the file is refused or the
// result would not load again. `note` is set where the run length as written cannot make the
// passes meant.
verdict extend(const extend_options& o, state& st, std::string& note);

struct at_options {
  const char* start = nullptr;  // the run's start
  const char* track = nullptr;  // its track (ORVANT_TRACK)
  long pass = 0;
};

// The state of a tracked pass into `st`: START's zoom and step, the bodies of the track's
// block of that pass, and the elapsed time of that pass (the step added once a pass; 0 for a
// step of 0 or below), so that the writer gives it the run length still to go. Refused when the
// track holds no whole block of the pass (the message names the nearest tracked passes), or
// when its pass-0 block is not START's bodies bit for bit; failed when a file cannot be read.
verdict at(const at_options& o, state& st);

// Prints the bodies, mass, momentum, energies and angular momentum of two states, with their
// relative changes; with `bodies`, then the states compared slot for slot: the largest and the
// root-mean-square difference of position and of velocity, and the slot of the largest.
// Failed when a file is refused; refused (nothing printed) when `bodies` is asked of two tables
// of different counts. The potential energy takes the pull's softening `softening` (0: none).
verdict compare(const char* start, const char* end, bool bodies, double softening);

}  // namespace gen
