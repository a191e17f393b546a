// Studying a run: the conserved quantities after each pass, the log of them in a CSV file
// (ORVANT_LOG), and the movie of the screen (ORVANT_MOVIE, study/movie.h).
#pragma once

#include <string>

#include "bodies/state.h"
#include "bodies/table.h"
#include "display/record.h"
#include "io/failure.h"
#include "io/rows.h"
#include "study/movie.h"

namespace study {

using namespace bodies;
using namespace io;

using display::run_figures;
using display::run_record;

// Totals over the bodies of slots 0..r, in extended precision, in slot order (pairs a < b in
// the pair loop's order), so that they are the same on any number of threads.
struct conserved {
  ld kinetic = 0, potential = 0;  // J; each pair once, with G
  ld p[3] = {0, 0, 0};            // total momentum, kg m/s
  ld l[3] = {0, 0, 0};            // total angular momentum about the origin, kg m^2/s
  ld c[3] = {0, 0, 0};            // centre of mass, m (0 without mass)
};
// The potential takes the state's softening: -G ma mb / sqrt(d * d + eps * eps).
conserved tally(const state& st);
// The total energy, kinetic plus potential as the log sums them (so that pass 0's change is 0).
ld total_energy(const state& st);

// The log file: nameless until pass 0's row is written, then linked in under its name, and
// grown a whole row at a time (io/rows.h).
struct run_log {
  std::string path;    // ORVANT_LOG, empty for none
  long every = 0;      // ORVANT_LOG_EVERY, 0 for the default spacing
  row_file rows;       // the file, open from the check on
  bool linked = false;
  long last_row = -1;   // the pass of the last row written
  bool failed = false; // a row could not be written (said on standard error)
};

// What the driver keeps for studying the run: the log, the movie, the energy at pass 0.
struct run_study {
  run_log log;
  movie film;
  ld e0 = 0;
  long passes = 0;  // passes made
};

// What the run is asked to study: the log's and the movie's paths (empty: none) and spacings
// (0: the default).
struct study_options {
  std::string log;
  long log_every = 0;
  std::string movie;
  long movie_every = 0;
};

// Before the state is loaded: the paths and spacings of the log and the movie.
void read_study(run_study& sd, const study_options& opt);

// The spacings for a run of about `passes` passes (negative: until ended) of r + 1 bodies, as
// used when their variables are unset.
long log_spacing(ld passes, int r);
long movie_spacing(ld passes);

// Once loaded, before the screen opens: every output of the study checked and opened (each
// without a name, the movie with its head; a device or a pipe opened without waiting, a FIFO
// with no reader refused), and the spacings of the state's run. A failure when one cannot be
// written; nothing is left then.
failure check_study(run_study& sd, const state& st);
// Just before the first pass: the energy of pass 0 (the record's drift starts from it), and the
// log's header and pass-0 row, after which the log takes its name. A failure when the log
// could not be written or named; neither the log nor the movie is left then.
failure start_study(run_study& sd, const state& st, run_record& rec);
// After each pass: the row and the frame that are due (a frame only in graphics mode), and the
// drift when the record asks for it.
void study_pass(run_study& sd, const state& st, run_record& rec);
// After the last pass, before the screen closes: the last row and the last frame.
void end_study(run_study& sd, const state& st);
// Once the screen has closed: the log closed and the movie saved. A failure when the movie
// could not be saved; a row lost on the way leaves the log's `failed` set, a movie dropped
// its `dropped` (each said on standard error as it happened).
failure save_study(run_study& sd);

}  // namespace study
