// The keyboard commands.
#pragma once

#include "bodies/state.h"
#include "display/record.h"

namespace display {

using namespace bodies;

// Handles one key: "+" halves the zoom, "-" doubles it, "e" ends the run, anything else
// switches between the graphics view and the status screen. Returns 1 when graphics mode
// could not be entered again (the run is then ended in text mode), else 0.
int hit(run_record& rec, state& st, char cha);

}  // namespace display
