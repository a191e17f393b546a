// The run's figures as it goes, for the progress line and the window's title, and the pace.
#pragma once

#include "display/record.h"

// Before the first pass of a run of t days: the record's figures reset, the progress line as
// the options ask. The heartbeat of the key poll shows the record's figures from then on,
// until progressover.
void startrun(run_record& rec, float t);

// Waits until the pass made is due at the pace of the options, or a key comes; not once the
// run is ending.
void pacewait(const run_record& rec);

// For the rest of the platform layer.
// From the key poll (about once a millisecond while passes run, about every ten while the
// last picture is held): the progress line and the window's title.
void progresstick(double now);
// Async-signal-safe: erases the progress line, if shown.
void progressgone();
// The passes are done: the line is erased, the figures are let go, and the title keeps what it
// is given next.
void progressover();
