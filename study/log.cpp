// The conserved quantities of the run and their log (ORVANT_LOG), the movie's hooks
// (ORVANT_MOVIE), and the drift of the total energy for the progress line and the title.

#include "study/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bodies/passes.h"
#include "io/savefile.h"
#include "io/say.h"
#include "io/writeall.h"

namespace study {

using namespace bodies;
using namespace io;

conserved tally(const state& st) {
  const double *x = st.x, *y = st.y, *z = st.z, *m = st.m, *vx = st.vx, *vy = st.vy, *vz = st.vz;
  const int r = st.r;
  const double g = st.g;
  const ld eps = st.soft;  // the pull's softening: a softened run conserves the softened energy
  conserved k;
  ld mass = 0;
  for (int a = 0; a <= r; ++a) {
    const ld ma = m[a];
    k.kinetic += 0.5L * ma * ((ld)vx[a] * vx[a] + (ld)vy[a] * vy[a] + (ld)vz[a] * vz[a]);
    k.p[0] += ma * vx[a], k.p[1] += ma * vy[a], k.p[2] += ma * vz[a];
    k.l[0] += ma * ((ld)y[a] * vz[a] - (ld)z[a] * vy[a]);
    k.l[1] += ma * ((ld)z[a] * vx[a] - (ld)x[a] * vz[a]);
    k.l[2] += ma * ((ld)x[a] * vy[a] - (ld)y[a] * vx[a]);
    k.c[0] += ma * x[a], k.c[1] += ma * y[a], k.c[2] += ma * z[a];
    mass += ma;
    for (int b = a + 1; b <= r; ++b) {
      const ld dx = (ld)x[b] - x[a], dy = (ld)y[b] - y[a], dz = (ld)z[b] - z[a];
      const ld d = std::sqrt(dx * dx + dy * dy + dz * dz + eps * eps);
      if (d > 0) k.potential -= (ld)g * ma * m[b] / d;
    }
  }
  if (mass != 0)
    for (ld& c : k.c) c /= mass;
  return k;
}

ld total_energy(const state& st) {
  const conserved k = tally(st);
  return k.kinetic + k.potential;
}

namespace {

const char* header =
    "pass,days,bodies,kinetic_J,potential_J,total_J,rel_change,px,py,pz,Lx,Ly,Lz,cx,cy,cz\n";

void row(run_study& sd, const state& st) {
  run_log& lg = sd.log;
  if (lg.rows.file.fd < 0) return;
  const conserved k = tally(st);
  const ld e = k.kinetic + k.potential;
  char change[40] = "";
  if (sd.e0 != 0) std::snprintf(change, sizeof change, "%.17Lg", (e - sd.e0) / std::fabs(sd.e0));
  char text[1024];
  int n = std::snprintf(
      text, sizeof text,
      "%ld,%.17Lg,%d,%.17Lg,%.17Lg,%.17Lg,%s,%.17Lg,%.17Lg,%.17Lg,%.17Lg,%.17Lg,%.17Lg,%.17Lg,"
      "%.17Lg,%.17Lg\n",
      sd.passes, (ld)st.s / (ld)seconds_per_day, st.r + 1, k.kinetic, k.potential, e, change, k.p[0], k.p[1],
      k.p[2], k.l[0], k.l[1], k.l[2], k.c[0], k.c[1], k.c[2]);
  lg.last_row = sd.passes;
  if (!put_row(lg.rows, text, (size_t)n)) lg.failed = true;
}

// The passes a run of t days at steps of h makes, -1 for one that goes on until ended: by
// division, which is close enough for a spacing.
ld passes_made(float t, double h) { return h > 0 ? passes_in(run_span(t), h) : -1; }

failure refusal(const char* what, const std::string& path, const std::string& why) {
  failure f;
  f.file = path;
  f.message = std::string("cannot write the ") + what + " " + shownname(path.c_str()) + ": " + why;
  return f;
}

}  // namespace

long log_spacing(ld passes, int r) {
  // A row sums every pair once on one thread, as much as a pass of the table on one thread or a
  // few passes spread over many; with few bodies its printing costs far more than a pass, so
  // few bodies log more rarely. A long run has at most about 2000 rows.
  const long n = r + 1 > 1 ? r + 1 : 1;
  long every = 100 + 40000 / (n * n);
  if (passes > 0) {
    const ld most = std::ceil(passes / 2000.0L);
    if (most > (ld)every) every = most > 1e9L ? 1000000000L : (long)most;
  }
  return every;
}

long movie_spacing(ld passes) {
  // At most 500 frames, 20 s at 25 frames a second; from 500 passes on at least 250.
  if (!(passes > 0)) return 40;
  const ld every = std::ceil(passes / 500.0L);
  return every < 1 ? 1 : every > 1e9L ? 1000000000L : (long)every;
}

void read_study(run_study& sd, const study_options& opt) {
  sd.log.path = opt.log;
  sd.log.every = opt.log_every;
  sd.film.path = opt.movie;
  sd.film.every = opt.movie_every;
}

failure check_study(run_study& sd, const state& st) {
  const ld passes = passes_made(st.t, st.h);
  std::string why;
  if (!sd.film.path.empty()) {
    if (sd.film.every == 0) sd.film.every = movie_spacing(passes);
    if (!check_output(sd.film.path.c_str(), why) || !open_movie(sd.film, why))
      return refusal("movie", sd.film.path, why);
  }
  if (!sd.log.path.empty()) {
    if (sd.log.every == 0) sd.log.every = log_spacing(passes, st.r);
    sd.log.rows.file.path = sd.log.path;
    if (!check_output(sd.log.path.c_str(), why) || !open_rows(sd.log.rows, "the log", why)) {
      drop_movie(sd.film);
      return refusal("log", sd.log.path, why);
    }
  }
  return {};
}

failure start_study(run_study& sd, const state& st, run_record& rec) {
  sd.passes = 0;
  sd.e0 = total_energy(st);
  rec.figures.drift = sd.e0 != 0 ? 0.0 : NAN;
  run_log& lg = sd.log;
  growing_file& file = lg.rows.file;
  if (file.fd < 0) return {};
  bool ok = writeall(file.fd, header, std::strlen(header));
  if (ok) {
    lg.rows.whole = (off_t)std::strlen(header);
    row(sd, st);
    ok = !lg.failed && place_growing(file);
  }
  if (!ok) {
    const int err = errno;
    failure f;
    if (!lg.failed) f = refusal("log", lg.path, std::strerror(err));
    else f.err = err != 0 ? err : EIO;  // said as the row was lost
    close_growing(file);
    drop_movie(sd.film);
    return f;
  }
  lg.linked = true;
  return {};
}

void study_pass(run_study& sd, const state& st, run_record& rec) {
  ++sd.passes;
  if (sd.log.rows.file.fd >= 0 && sd.passes % sd.log.every == 0) row(sd, st);
  if (sd.film.file.fd >= 0 && rec.plot == 1 && sd.passes % sd.film.every == 0)
    add_frame(sd.film, sd.passes);
  run_figures& f = rec.figures;
  if (f.drift_due) {
    f.drift_due = false;
    if (sd.e0 != 0) f.drift = (double)((total_energy(st) - sd.e0) / std::fabs(sd.e0));
  }
}

void end_study(run_study& sd, const state& st) {
  if (sd.log.rows.file.fd >= 0 && sd.log.last_row != sd.passes) row(sd, st);
  // The screen as the run leaves it: in text mode the picture that the status screen covered,
  // so that the last frame is always the last snapshot.
  if (sd.film.file.fd >= 0 && sd.film.last_frame != sd.passes) add_frame(sd.film, sd.passes);
}

failure save_study(run_study& sd) {
  if (!sd.log.path.empty() && !close_rows(sd.log.rows)) sd.log.failed = true;
  if (!sd.film.path.empty()) {
    std::string why;
    if (!save_movie(sd.film, why) && !why.empty()) return refusal("movie", sd.film.path, why);
  }
  return {};
}

}  // namespace study
