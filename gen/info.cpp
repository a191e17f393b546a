// orvant-gen info: the summary of a state file.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bodies/table.h"
#include "gen/scenario.h"
#include "gen/state.h"
#include "gen/tools.h"

namespace {

gen::state st;    // 45 KiB of columns: kept off the stack
double pot[cap];  // each body's potential energy in the field of all the others

}  // namespace

int summary(const char* name) {
  if (!gen::load(name, st)) return 1;
  const float zo = st.zo, t = st.t;
  const double h = st.h;
  const double *x = st.x, *y = st.y, *z = st.z, *m = st.m, *ro = st.ro, *ra = st.ra, *vx = st.vx,
               *vy = st.vy, *vz = st.vz;
  const int n = st.n();

  std::printf("state file %s: %d bodies\n", gen::shown_input(name).c_str(), n);
  std::printf("zoom %.7g m/px, run length %.7g days, step %.7g s\n\n", (double)zo, (double)t, h);

  // Pairs: each body's potential energy, the closest pair, the overlaps (the simulator's test).
  int ca = -1, cb = -1, overlaps = 0;
  double closest = 0;
  char shown[5][120];
  for (int a = 0; a < n; ++a) pot[a] = 0;
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      const gen::pair_term p = gen::pair_between(st, a, b);
      const double d = p.distance;
      pot[a] += p.energy, pot[b] += p.energy;
      if (ca < 0 || d < closest) ca = a, cb = b, closest = d;
      if ((ld)ra[a] + (ld)ra[b] > (ld)d) {
        if (overlaps < 5)
          std::snprintf(shown[overlaps], sizeof shown[0],
                        "slots %d and %d, %.7g m apart, radii %.7g m together", a, b, d,
                        ra[a] + ra[b]);
        ++overlaps;
      }
    }
  }

  std::printf("%4s %13s %10s %13s %13s %13s %13s %12s %12s %12s %13s %13s\n", "slot", "m [kg]",
              "ro [g/cm3]", "ra [m]", "x [m]", "y [m]", "z [m]", "vx [m/s]", "vy [m/s]", "vz [m/s]",
              "kinetic [J]", "potential [J]");
  double fitx = 0, fity = 0;
  for (int a = 0; a < n; ++a) {
    double ke = 0.5 * m[a] * (vx[a] * vx[a] + vy[a] * vy[a] + vz[a] * vz[a]);
    std::printf(
        "%4d %13.6g %10.6g %13.6g %13.6g %13.6g %13.6g %12.6g %12.6g %12.6g %13.6g %13.6g\n", a,
        m[a], ro[a], ra[a], x[a], y[a], z[a], vx[a], vy[a], vz[a], ke, pot[a]);
    fitx = std::fmax(fitx, std::fabs(x[a]));
    fity = std::fmax(fity, std::fabs(y[a]));
  }
  const gen::totals tot = gen::sums(st);
  const long double mt = tot.mass, *c = tot.centre, *p = tot.momentum, k = tot.kinetic,
                    w = tot.potential;

  std::printf("\nbodies             %d\n", n);
  std::printf("total mass         %.7g kg\n", (double)mt);
  std::printf("centre of mass     %.7g %.7g %.7g m\n", (double)c[0], (double)c[1], (double)c[2]);
  std::printf("total momentum     %.7g %.7g %.7g kg m/s\n", (double)p[0], (double)p[1],
              (double)p[2]);
  std::printf("kinetic energy     %.7g J\n", (double)k);
  std::printf("potential energy   %.7g J (G = %g, each pair once)\n", (double)w, gconstant);
  std::printf("total energy       %.7g J\n", (double)(k + w));
  if (w < 0)
    std::printf("virial ratio       %.7g (2K/|W|, 1 on time average in equilibrium)\n",
                (double)(2 * k / -w));
  else
    std::printf("virial ratio       none (no potential energy)\n");
  if (ca < 0)
    std::printf("closest pair       none (fewer than two bodies)\n");
  else
    std::printf("closest pair       slots %d and %d, %.7g m apart, radii %.7g m together\n", ca, cb,
                closest, ra[ca] + ra[cb]);
  if (overlaps == 0) {
    std::printf("overlaps           none\n");
  } else {
    std::printf("overlaps           %d pair%s, which merge in the first step:\n", overlaps,
                overlaps == 1 ? "" : "s");
    for (int i = 0; i < overlaps && i < 5; ++i) std::printf("                   %s\n", shown[i]);
    if (overlaps > 5) std::printf("                   ...\n");
  }
  // The screen's centre is the origin: column x/zoom + 320, row 240 - y/zoom.
  double need = std::fmax(fitx / 288, fity / gen::fitpx);
  if (n == 0)
    std::printf("suggested zoom     none (no bodies)\n");
  else if (!(need > 0))
    std::printf("suggested zoom     any (every body at the origin)\n");
  else
    std::printf(
        "suggested zoom     %.7g m/px fits every body on the 640 x 480 screen in the xy "
        "projection, with a tenth to spare (the file has %.7g)\n",
        gen::fitzoom(need, 1), (double)zo);
  return 0;
}
