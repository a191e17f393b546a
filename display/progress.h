// The run's figures as it goes, for the progress line and the window's title, and the pace.
#pragma once

struct runfigures {
  long passes = 0;    // passes made
  double s = 0;       // simulated seconds so far
  double h = 0;       // the step
  int r = -1;         // the last body index
  double total = 0;   // the run length, seconds
  double drift = 0;   // relative change of the total energy since pass 0; NaN when unknown
  bool driftdue = false;  // the drift is to be computed anew after the next pass
};
extern runfigures figures;

// Before the first pass of a run of t days: the figures reset, the progress line as
// ORVANT_PROGRESS asks.
void startrun(float t);

// Waits until the pass made is due at the pace of ORVANT_PACE, or a key comes; not once the
// run is ending.
void pacewait();

// For the rest of the platform layer.
// From the key poll (about once a millisecond while passes run, about every ten while the
// last picture is held): the progress line and the window's title.
void progresstick(double now);
// Async-signal-safe: erases the progress line, if shown.
void progressgone();
// The passes are done: the line is erased and the title keeps what it is given next.
void progressover();
