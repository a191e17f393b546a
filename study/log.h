// Studying a run: the conserved quantities after each pass (study/sums.h) and the log of them
// in a CSV file (ORVANT_LOG), the track of every body (ORVANT_TRACK, study/track.h), and the
// movie of the screen (ORVANT_MOVIE, study/movie.h).
#pragma once

#include <string>

#include "bodies/state.h"
#include "bodies/table.h"
#include "display/record.h"
#include "io/failure.h"
#include "study/grown.h"
#include "study/movie.h"
#include "study/sums.h"
#include "study/track.h"

namespace study {

using namespace bodies;
using namespace io;

using display::run_figures;
using display::run_record;

// The log file: nameless until pass 0's row is written, then linked in under its name, and
// grown a whole row at a time.
struct run_log : grown_file {
  run_log() : grown_file("log", "row") {}
  long every = 0;      // ORVANT_LOG_EVERY, 0 for the default spacing
  long last_row = -1;  // the pass of the last row written
};

// What the driver keeps for studying the run: the log, the track, the movie, the energy at
// pass 0.
struct run_study {
  run_log log;
  run_track track;
  movie film;
  ld e0 = 0;
  long passes = 0;  // passes made
};

// What the run is asked to study: the log's, the track's and the movie's paths (empty: none)
// and spacings (0: the default).
struct study_options {
  std::string log;
  long log_every = 0;
  std::string track;
  long track_every = 0;
  std::string movie;
  long movie_every = 0;
};

// Before the state is loaded: the paths and spacings of the log, the track and the movie.
void read_study(run_study& sd, const study_options& opt);

// The spacings for a run of about `passes` passes (negative: until ended) of r + 1 bodies, as
// used when their variables are unset. The log: about 2000 rows (every pass up to 2000
// passes), from 100 bodies on no closer than every 33 passes; every 100 for a run with no end.
long log_spacing(ld passes, int r);
long movie_spacing(ld passes);

// Once loaded, before the screen opens: every output of the study checked and opened (the
// log, the track and the movie each without a name, the movie with its head; a device or a
// pipe as it is, without waiting, a FIFO with no reader refused), and the spacings of the
// state's run. A failure when one cannot be written; nothing is left then.
failure check_study(run_study& sd, const state& st);
// Just before the first pass: the energy of pass 0 (the record's drift starts from it), and the
// log's header and pass-0 row and the track's header and pass-0 block, after which each takes
// its name. A failure when one could not be written or named.
failure start_study(run_study& sd, const state& st, run_record& rec);
// A merge as the step tells it (the old last slot moved into slot `removed`): the track's
// body numbers follow.
void study_merged(run_study& sd, const state& st, int removed);
// After each pass: the row, the block and the frame that are due (a frame only in graphics mode), and the
// drift when the record asks for it.
void study_pass(run_study& sd, const state& st, run_record& rec);
// After the last pass, before the screen closes: the last row, block and frame.
void end_study(run_study& sd, const state& st);
// Once the screen has closed: the log and the track closed and the movie saved. A failure
// when the movie could not be saved; a row or block lost on the way (said on standard error
// as it was lost) leaves the log's or the track's `failed` set.
failure save_study(run_study& sd);

}  // namespace study
