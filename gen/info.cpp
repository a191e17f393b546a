// orvant-gen info: the summary of a state file.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bodies/table.h"
#include "gen/scenario.h"
#include "gen/state.h"
#include "gen/tools.h"
#include "study/sums.h"

namespace gen {

using namespace bodies;
using namespace io;

namespace {

gen::state st;         // 45 KiB of columns: kept off the stack
long double pot[cap];  // each body's potential energy in the field of all the others

// What the pairs of bodies show: the closest pair (slots ca and cb, -1 for none), and the pairs
// that overlap by the simulator's test, the first five as printed.
struct pairings {
  int ca = -1, cb = -1, overlaps = 0;
  long double closest = 0;
  char shown[5][120];
};

// Each body's potential energy into `pot`, and the closest and overlapping pairs into `p`.
void pairs(pairings& p) {
  const int n = st.n();
  const double* ra = st.ra;
  for (int a = 0; a < n; ++a) pot[a] = 0;
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      const gen::pair_term pt = gen::pair_between(st, a, b);
      const long double d = pt.distance;
      pot[a] += pt.energy, pot[b] += pt.energy;
      if (p.ca < 0 || d < p.closest) p.ca = a, p.cb = b, p.closest = d;
      if ((ld)ra[a] + (ld)ra[b] > d) {
        if (p.overlaps < 5)
          std::snprintf(p.shown[p.overlaps], sizeof p.shown[0],
                        "slots %d and %d, %.7Lg m apart, radii %.7Lg m together", a, b, d,
                        (ld)ra[a] + ra[b]);
        ++p.overlaps;
      }
    }
  }
}

// The table of bodies, one line each with its kinetic and potential energy. Returns in `fitx`
// and `fity` the farthest any body lies from the centre across and up.
void bodies(double& fitx, double& fity) {
  const double *x = st.x, *y = st.y, *z = st.z, *m = st.m, *ro = st.ro, *ra = st.ra, *vx = st.vx,
               *vy = st.vy, *vz = st.vz;
  std::printf("%4s %13s %10s %13s %13s %13s %13s %12s %12s %12s %13s %13s\n", "slot", "m [kg]",
              "ro [g/cm3]", "ra [m]", "x [m]", "y [m]", "z [m]", "vx [m/s]", "vy [m/s]", "vz [m/s]",
              "kinetic [J]", "potential [J]");
  fitx = 0, fity = 0;
  for (int a = 0; a < st.n(); ++a) {
    const ld ke = 0.5L * m[a] * ((ld)vx[a] * vx[a] + (ld)vy[a] * vy[a] + (ld)vz[a] * vz[a]);
    std::printf(
        "%4d %13.6g %10.6g %13.6g %13.6g %13.6g %13.6g %12.6g %12.6g %12.6g %13.6Lg %13.6Lg\n", a,
        m[a], ro[a], ra[a], x[a], y[a], z[a], vx[a], vy[a], vz[a], ke, pot[a]);
    fitx = std::fmax(fitx, std::fabs(x[a]));
    fity = std::fmax(fity, std::fabs(y[a]));
  }
}

// The totals: mass, centre, momentum, energies and the virial ratio, printed from their
// extended sums.
void print_totals() {
  const gen::totals tot = gen::sums(st);
  const long double mt = tot.mass, *c = tot.centre, *p = tot.momentum, k = tot.kinetic,
                    w = tot.potential;
  std::printf("\nbodies             %d\n", st.n());
  std::printf("total mass         %.7Lg kg\n", mt);
  std::printf("centre of mass     %.7Lg %.7Lg %.7Lg m\n", c[0], c[1], c[2]);
  std::printf("total momentum     %.7Lg %.7Lg %.7Lg kg m/s\n", p[0], p[1], p[2]);
  std::printf("kinetic energy     %.7Lg J\n", k);
  std::printf("potential energy   %.7Lg J (G = %g, each pair once)\n", w, gconstant);
  std::printf("total energy       %.7Lg J\n", k + w);
  if (w < 0)
    std::printf("virial ratio       %.7Lg (2K/|W|, 1 on time average in equilibrium)\n",
                2 * k / -w);
  else
    std::printf("virial ratio       none (no potential energy)\n");
}

// The closest pair and the overlaps.
void closeness(const pairings& p) {
  if (p.ca < 0)
    std::printf("closest pair       none (fewer than two bodies)\n");
  else
    std::printf("closest pair       slots %d and %d, %.7Lg m apart, radii %.7Lg m together\n",
                p.ca, p.cb, p.closest, (ld)st.ra[p.ca] + st.ra[p.cb]);
  if (p.overlaps == 0) {
    std::printf("overlaps           none\n");
  } else {
    std::printf("overlaps           %d pair%s, which merge in the first step:\n", p.overlaps,
                p.overlaps == 1 ? "" : "s");
    for (int i = 0; i < p.overlaps && i < 5; ++i)
      std::printf("                   %s\n", p.shown[i]);
    if (p.overlaps > 5) std::printf("                   ...\n");
  }
}

// The zoom at which every body fits the screen in the xy projection.
void fitting(double fitx, double fity) {
  // The screen's centre is the origin: column x/zoom + 320, row 240 - y/zoom.
  double need = std::fmax(fitx / 288, fity / gen::fitpx);
  if (st.n() == 0)
    std::printf("suggested zoom     none (no bodies)\n");
  else if (!(need > 0))
    std::printf("suggested zoom     any (every body at the origin)\n");
  else
    std::printf(
        "suggested zoom     %.7g m/px fits every body on the 640 x 480 screen in the xy "
        "projection, with a tenth to spare (the file has %.7g)\n",
        gen::fitzoom(need, 1), (double)st.zo);
}

}  // namespace

failure summary(const char* name, double softening) {
  if (failure why = gen::load(name, st)) return why;
  st.soft = softening;
  std::printf("state file %s: %d bodies\n", gen::shown_input(name).c_str(), st.n());
  std::printf("zoom %.7g m/px, run length %.7g days, step %.7g s\n\n", (double)st.zo,
              (double)st.t, st.h);
  pairings p;
  pairs(p);
  double fitx, fity;
  bodies(fitx, fity);
  print_totals();
  closeness(p);
  fitting(fitx, fity);
  return {};
}

namespace {

// A field of CSV: as it is, or quoted with its quotes doubled where it holds a comma, a quote
// or a line break.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// `v` as the log writes its figures, after a comma.
void add_figure(std::string& row, long double v) {
  char text[64];
  std::snprintf(text, sizeof text, study::figure, v);
  row += ',';
  row += text;
}

}  // namespace

failure summary_table(const std::vector<const char*>& names) {
  std::vector<std::string> rows;
  for (const char* name : names) {
    if (failure why = gen::load(name, st)) return why;
    const study::conserved k = study::tally(st);
    std::string row = csv_field(name) + "," + std::to_string(st.n());
    for (long double v : {k.mass, k.kinetic, k.potential, k.kinetic + k.potential, k.p[0],
                          k.p[1], k.p[2], k.l[0], k.l[1], k.l[2], k.c[0], k.c[1], k.c[2],
                          (long double)st.t})
      add_figure(row, v);
    rows.push_back(row + "\n");
  }
  std::fputs("file,bodies,mass_kg,kinetic_J,potential_J,total_J,px,py,pz,Lx,Ly,Lz,cx,cy,cz,"
             "days_to_go\n",
             stdout);
  for (const std::string& row : rows) std::fputs(row.c_str(), stdout);
  return {};
}

}  // namespace gen
