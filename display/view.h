// The graphics view: the bodies' trails on the 640 x 480 screen.
#pragma once

#include "bodies/state.h"
#include "display/record.h"
#include "io/failure.h"

namespace display {

using namespace bodies;
using namespace io;

// Enters graphics mode with a blank screen. A failure, with its text for standard output, when
// it could not.
failure opengraph();

// Draws one pixel per body of slots 0..r, column x/zo + 320, row 240 - y/zo, colour slot + 1,
// where x and y are the projection's two columns of the state.
void flatscr(const double* x, const double* y, const state& st);

// Blanks the screen while graphics mode is on.
void cls(const run_record& rec);

}  // namespace display
