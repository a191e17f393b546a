// The run record: what the user's keys and signals change during a run (the end wish, the
// graphics view or the status screen) and what the run shows (its figures). The driver owns
// it and hands it down; the zoom, which the keys also change, is the state's.
#pragma once

namespace display {


// The run's figures as it goes, for the progress line and the window's title.
struct run_figures {
  long passes = 0;        // passes made
  double s = 0;           // simulated seconds so far
  double h = 0;           // the step
  int r = -1;             // the last body index
  double total = 0;       // the run length, seconds
  double drift = 0;       // relative change of the total energy since pass 0; NaN when unknown
  bool drift_due = false; // the drift is to be computed anew after the next pass
  char kind[96] = "";     // what the run does that the plain program does not; empty if none
};

struct run_record {
  int plot = 1;       // 1 while graphics mode is on, 0 while the text status screen shows
  int ex = 0;         // set to 1 by the end key (or a signal); the run ends after that pass
  bool hold = true;   // the last picture may be held for a key at the end (false when the
                      // run never started)
  run_figures figures;
};

}  // namespace display
