// The driver's loop: one pass after another while the run length lasts and no end is asked for.
#pragma once

#include "bodies/state.h"
#include "display/record.h"
#include "sim/scheme.h"
#include "study/log.h"

namespace app {

using namespace bodies;
using namespace io;

using display::run_record;
using sim::scheme;
using study::run_study;

// What a run is made of: the state, the run record, the scheme, the projection (the state's
// columns drawn across and up the screen), the study and the pace.
struct run_parts {
  state& st;
  run_record& rec;
  const scheme& sc;
  const double* across;
  const double* up;
  run_study& sd;
  double pace;  // passes a second at most; 0: no limit
};

// One pass of the main loop: key poll (one key at most), clock, the scheme's step (each merge
// shown on the status screen), in graphics mode the drawing of one pixel per body, then the
// run's figures, the study's row and frame when due, and the wait of the pace. Returns 1 when
// graphics mode could not be entered again (the run is then ending in text mode), else 0.
int pass(run_parts& run);

// Passes while the run length lasts and the end is not asked for. Returns 1 when graphics
// mode could not be entered again at some pass, else 0.
int run_passes(run_parts& run);

}  // namespace app
