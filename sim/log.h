// Studying a run: the conserved quantities after each pass, the log of them in a CSV file
// (ORVANT_LOG), and the movie of the screen (ORVANT_MOVIE, display/movie.h).
#pragma once

#include <string>

#include "app/settings.h"
#include "bodies/table.h"
#include "display/movie.h"

// Totals over the bodies of slots 0..r, in extended precision, in slot order (pairs a < b in
// the pair loop's order), so that they are the same on any number of threads.
struct conserved {
  ld kinetic = 0, potential = 0;  // J; each pair once, with G
  ld p[3] = {0, 0, 0};            // total momentum, kg m/s
  ld l[3] = {0, 0, 0};            // total angular momentum about the origin, kg m^2/s
  ld c[3] = {0, 0, 0};            // centre of mass, m (0 without mass)
};
conserved tally(int r, const double* x, const double* y, const double* z, const double* m,
                const double* vx, const double* vy, const double* vz, double g);
// The total energy, kinetic plus potential as the log sums them (so that pass 0's change is 0).
ld total_energy(int r, const double* x, const double* y, const double* z, const double* m,
                const double* vx, const double* vy, const double* vz, double g);

// The log file: nameless until pass 0's row is written, then linked in under its name, and
// grown a whole row at a time.
struct runlog {
  std::string path;    // ORVANT_LOG, empty for none
  long every = 0;      // ORVANT_LOG_EVERY, 0 for the default spacing
  int fd = -1;         // the open file
  std::string target;  // the file the path names (through a symbolic link)
  std::string temp;    // a hidden named file where the system makes no nameless one
  bool direct = false; // a device or pipe, written as it is
  bool linked = false;
  long lastrow = -1;   // the pass of the last row written
  bool failed = false; // a row could not be written (said once on standard error)
};

// What the driver keeps for studying the run: the log, the movie, the energy at pass 0.
struct study {
  runlog log;
  movie film;
  ld e0 = 0;
  long passes = 0;  // passes made
};

// Before the state is loaded: the paths and spacings of the log and the movie from the settings.
void read_study(study& st, const settings& set);

// The spacings for a run of about `passes` passes (negative: until ended) of r + 1 bodies, as
// used when their variables are unset.
long log_spacing(ld passes, int r);
long movie_spacing(ld passes);

// Once loaded, before the screen opens: every output of the study checked (the log opened
// without a name, a new file tried in the movie's folder), and the spacings of a run of t days
// at steps of h of r + 1 bodies. Returns 1 after the reason on standard error when one cannot
// be written; nothing is written then.
int check_study(study& st, float t, double h, int r);
// Just before the first pass: the energy of pass 0, and the log's header and pass-0 row, after
// which the log takes its name. Returns 1 after the reason on standard error when the log
// could not be written or named.
int start_study(study& st, int r, const double* x, const double* y, const double* z,
                const double* m, const double* vx, const double* vy, const double* vz, double s,
                double g);
// After each pass: the row and the frame that are due, and the drift when the display asks.
void study_pass(study& st, int r, const double* x, const double* y, const double* z,
                const double* m, const double* vx, const double* vy, const double* vz, double s,
                double g);
// After the last pass, before the screen closes: the last row and the last frame.
void end_study(study& st, int r, const double* x, const double* y, const double* z,
               const double* m, const double* vx, const double* vy, const double* vz, double s,
               double g);
// Once the screen has closed: the log closed and the movie saved. Returns 1 when a row or the
// movie was lost (said on standard error), else 0.
int save_study(study& st);
