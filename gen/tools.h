// orvant-gen's tools on state files that exist: info tells what one holds, extend gives a run
// more days, compare shows what a run kept of the conserved quantities.
#pragma once

// Reads the state file `name` ("-" for standard input) with the simulator's reader and prints
// what it holds on standard output: each body, the totals, the closest pair, any overlaps and
// a zoom that fits the bodies on the screen. Returns 0, or 1 when the file was refused (the
// reader's message printed).
int summary(const char* name);

struct extendopts {
  const char* file = nullptr;  // "-": standard input
  double days = 0;
  bool setzoom = false, setstep = false;
  float zoom = 0;
  double step = 0;
  const char* out = nullptr;  // nullptr or "-": standard output
  bool exact = false;         // written in exact digits
};

// Adds `days` to the run length left in the file (and sets the zoom and the step when asked),
// through the simulator's reader and writer. Returns the exit status: 1 when the file is
// refused, or the result would not load again, or cannot be written; 2 when the new run length
// does not fit the header's float.
int extend(const extendopts& o);

// Prints the bodies, mass, momentum, energies and angular momentum of two states, with their
// relative changes; with `bodies`, then the states compared slot for slot: the largest and the
// root-mean-square difference of position and of velocity, and the slot of the largest.
// Returns the exit status: 1 when a file is refused, 2 when `bodies` is asked of two tables
// of different counts (nothing printed).
int compare(const char* start, const char* end, bool bodies);
