// One pass of the main loop.
#pragma once

#include "display/progress.h"  // startrun, before the first pass
#include "sim/log.h"

// Key poll (one key at most), clock, gravity step, and, in graphics mode, the drawing of one
// pixel per body in the projection o; then the run's figures, the study's row and frame when
// due (`st`, when given), and the wait of the pace.
// Returns 1 when graphics mode could not be entered again (the run is then ending in text
// mode), else 0.
int pass(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
         double* vy, double* vz, double* const* o, int& r, float& zo, double& s, double h,
         double g);
int pass(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
         double* vy, double* vz, double* const* o, int& r, float& zo, double& s, double h,
         double g, study& st);
