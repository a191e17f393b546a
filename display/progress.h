// The run's figures as it goes, for the progress line and the window's title, and the pace.
#pragma once

#include <cstddef>

#include "display/record.h"

namespace display {


// Before the first pass of a run of t days: the record's figures reset, the progress line as
// the options ask. The heartbeat of the key poll shows the record's figures from then on,
// until progress_over.
void start_run(run_record& rec, float t);

// Waits until the pass made is due at the pace of the options, or a key comes; not once the
// run is ending.
void pace_wait(const run_record& rec);

// For the rest of the platform layer, from the key poll (about once a millisecond while passes
// run, about every ten while the last picture is held): whether a new line of figures is due,
// composed into `line`; the line drawn on standard error, where the options want it and
// standard error is a terminal in the foreground (false when not drawn); and whether the line
// was shown anywhere (the window's title or standard error), which erases it when not.
bool progress_due(double now, char* line, size_t n);
bool progress_draw(const char* line);
void progress_shown(bool shown, double now);
// Async-signal-safe: erases the progress line, if shown.
void progress_gone();
// The passes are done: the line is erased, the figures are let go, and the title keeps what it
// is given next.
void progress_over();

}  // namespace display
