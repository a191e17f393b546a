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

// Reads ORVANT_PACE (passes per second) before anything is loaded or opened: false, after
// saying why on standard error, for a value that is not a number above 0.
bool readpace();

// Before the first pass of a run of t days: reads ORVANT_PROGRESS.
void startrun(float t);

// Passes per second asked for by ORVANT_PACE, 0 for none.
extern double pace;
// Waits until the pass made is due at the pace, or a key comes; not once the run is ending.
void pacewait();

// For the rest of the platform layer.
// From the key poll (about once a millisecond while passes run, about every ten while the
// last picture is held): the progress line and the window's title.
void progresstick(double now);
// Async-signal-safe: erases the progress line, if shown.
void progressgone();
// The passes are done: the line is erased and the title keeps what it is given next.
void progressover();
