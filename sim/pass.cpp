/*
 * Both forms of pass share onepass and differ only in whether a study is handed on. A waiting key
 * is handled first, then the clock and the bodies advance, so that the drawing, the figures and
 * the study all see the state at the end of the pass.
 */
#include "sim/pass.h"

#include "app/settings.h"
#include "bodies/table.h"
#include "display/keys.h"
#include "display/platform.h"
#include "display/progress.h"
#include "display/view.h"
#include "sim/gravity.h"
#include "sim/pool.h"

namespace {

int onepass(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
            double* vy, double* vz, double* const* o, int& r, float& zo, double& s, double h,
            double g, study* st) {
  int lost = 0;
  if (kbhit()) {
    char cha = (char)getch();
    // A failure here does not cut the pass short: it is kept and returned at the end.
    lost = hit(r, cha, zo);
  }
  // Advanced before the step: from s = 0 with h = 60, the first pass is recorded at s = 60.
  s = (double)((ld)s + (ld)h);
  gravity(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
  if (plot == 1) flatscr(o[0], o[1], r, zo);
  ++figures.passes;
  figures.s = s;
  figures.h = h;
  figures.r = r;
  if (st != nullptr) study_pass(*st, r, x, y, z, m, vx, vy, vz, s, g);
  if (run_settings().pace > 0) {
    // The next threaded pass clears this rest itself, so nothing has to wake the pool after the
    // wait.
    poolrest();  // the threads sleep through the paced gap instead of spinning
    pacewait();
  }
  return lost;
}

}  // namespace

int pass(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
         double* vy, double* vz, double* const* o, int& r, float& zo, double& s, double h,
         double g) {
  return onepass(x, y, z, m, ro, ra, vx, vy, vz, o, r, zo, s, h, g, nullptr);
}

int pass(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
         double* vy, double* vz, double* const* o, int& r, float& zo, double& s, double h,
         double g, study& st) {
  return onepass(x, y, z, m, ro, ra, vx, vy, vz, o, r, zo, s, h, g, &st);
}
