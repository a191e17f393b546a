// orvant-c STATEFILE PROJ [OUTFILE [TEXT]]: runs the bodies of STATEFILE under mutual gravity,
// draws their trails, and writes the end state to OUTFILE with a report on standard output.

#include <csignal>
#include <cstdio>
#include <cstring>

#include "bodies/statefile.h"
#include "bodies/table.h"
#include "display/keys.h"
#include "display/platform.h"
#include "display/view.h"
#include "sim/gravity.h"
#include "sim/pass.h"

namespace {

void intro() {
  std::printf("\nORVANT-C v2.0, bodies under mutual gravity, by the ORVANT-C authors\n"
              "up to 640 bodies, one trail each");
  std::printf("\nComments and reports are welcome at orvant-c@example.org\n");
  std::printf("\n  *** PRE-VERSION ***\n");
}

// The projection pair from the two letters: member k is set by letter k; any other
// character resets the pair to x across, y up.
void pick(const char* letters, double** o, double* x, double* y, double* z) {
  o[0] = x;
  o[1] = y;
  for (int a = 0; a < 2; ++a) {
    switch (letters[a]) {
      case 'x': o[a] = x; break;
      case 'y': o[a] = y; break;
      case 'z': o[a] = z; break;
      default: o[0] = x, o[1] = y;
    }
  }
}

void report(int r, float zo, float t, double h, double s, const double* x, const double* y,
            const double* z, const double* m, const double* ro, const double* ra,
            const double* vx, const double* vy, const double* vz) {
  std::printf("\nr=%d\n zo=%f t=%f h=%lf\n", r, (double)zo, (double)t, h);
  for (int a = 0; a <= r; ++a) {
    std::printf("x[%d]=%lf y[%d]=%lf z[%d]=%lf\n  m[%d]=%lf ro[%d]=%lf ra[%d]=%lf\n"
                "  vx[%d]=%lf vy[%d]=%lf vz[%d]=%lf\n",
                a, x[a], a, y[a], a, z[a], a, m[a], a, ro[a], a, ra[a], a, vx[a], a, vy[a], a,
                vz[a]);
  }
  std::printf("s=%lf\n", (double)((ld)s - (ld)h));
}

}  // namespace

int main(int argc, char** argv) {
  static double x[cap], y[cap], z[cap], m[cap], ro[cap], ra[cap], vx[cap], vy[cap], vz[cap];
  float zo = 0, t = 0;
  double h = 0, s, g;
  int r;
  double* o[2];

  // A file grown past the size limit should fail to write, not end the run unsaved.
  std::signal(SIGXFSZ, SIG_IGN);

  intro();
  if (argc < 3 || std::strlen(argv[2]) < 2) {
    std::printf("\n wrong syntax");
    std::printf("\n Usage: ORVANT-C [filename] [xy/yx/xz/.../xyz/yzx/...] [outfile (opt.)]\n");
    return 2;
  }
  if (std::strlen(argv[2]) > 2) {
    std::printf("\n BUG, sorry\n => 3d-function deactivated\n");
    return 2;
  }
  if (gravity_start() != 0) return 2;
  s = 0.0;
  g = 6.67259e-11;
  r = getdat(argv[1], zo, t, h, x, y, z, m, ro, ra, vx, vy, vz);
  if (r == loadfail) return 1;
  pick(argv[2], o, x, y, z);
  if (opengraph() != 0) return 1;

  // t * 86400 is exact in double precision.
  int lost = 0;  // graphics mode could not be entered again
  while ((double)t * 86400.0 >= s && ex != 1) {
    if (pass(x, y, z, m, ro, ra, vx, vy, vz, o, r, zo, s, h, g) != 0) lost = 1;
  }

  closegraph();
  std::printf("\n");
  for (int a = 0; a < argc; ++a) std::printf("%s ", argv[a]);
  std::printf("\n");
  int unsaved = argc > 3 && putdat(argv[3], zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz) != 0;
  report(r, zo, t, h, s, x, y, z, m, ro, ra, vx, vy, vz);
  if (argc > 3 && !unsaved) std::printf("\n data saved to file %s\n", argv[3]);
  if (argc > 4) std::printf("\nargv[4]=%s  :)\n", argv[4]);
  intro();
  return lost || unsaved ? 1 : 0;
}
