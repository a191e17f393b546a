// The conserved quantities of the run and their log (ORVANT_LOG), the movie's hooks
// (ORVANT_MOVIE), and the drift of the total energy for the progress line and the title.

#include "sim/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/keys.h"
#include "display/progress.h"
#include "io/savefile.h"
#include "io/say.h"

conserved tally(int r, const double* x, const double* y, const double* z, const double* m,
                const double* vx, const double* vy, const double* vz, double g) {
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
      const ld d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (d > 0) k.potential -= (ld)g * ma * m[b] / d;
    }
  }
  if (mass != 0)
    for (ld& c : k.c) c /= mass;
  return k;
}

ld total_energy(int r, const double* x, const double* y, const double* z, const double* m,
                const double* vx, const double* vy, const double* vz, double g) {
  const conserved k = tally(r, x, y, z, m, vx, vy, vz, g);
  return k.kinetic + k.potential;
}

namespace {

const char* header =
    "pass,days,bodies,kinetic_J,potential_J,total_J,rel_change,px,py,pz,Lx,Ly,Lz,cx,cy,cz\n";

// Writes all of `text` at once, so that a killed run leaves whole rows only.
bool putrow(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    text += w;
    n -= (size_t)w;
  }
  return true;
}

void lostrow(runlog& lg) {
  if (lg.failed) return;
  lg.failed = true;
  std::fflush(stdout);
  std::fprintf(stderr, "orvant-c: the log %s lost a row: %s\n", shownname(lg.path.c_str()).c_str(),
               std::strerror(errno));
}

void row(study& st, int r, const double* x, const double* y, const double* z, const double* m,
         const double* vx, const double* vy, const double* vz, double s, double g) {
  runlog& lg = st.log;
  if (lg.fd < 0 || lg.failed) return;
  const conserved k = tally(r, x, y, z, m, vx, vy, vz, g);
  const ld e = k.kinetic + k.potential;
  char change[40] = "";
  if (st.e0 != 0) std::snprintf(change, sizeof change, "%.17Lg", (e - st.e0) / std::fabs(st.e0));
  char text[1024];
  int n = std::snprintf(
      text, sizeof text,
      "%ld,%.17Lg,%d,%.17Lg,%.17Lg,%.17Lg,%s,%.17Lg,%.17Lg,%.17Lg,%.17Lg,%.17Lg,%.17Lg,%.17Lg,"
      "%.17Lg,%.17Lg\n",
      st.passes, (ld)s / (ld)seconds_per_day, r + 1, k.kinetic, k.potential, e, change, k.p[0], k.p[1],
      k.p[2], k.l[0], k.l[1], k.l[2], k.c[0], k.c[1], k.c[2]);
  lg.lastrow = st.passes;
  if (!putrow(lg.fd, text, (size_t)n)) lostrow(lg);
}

// Opens the log: a device or a pipe as it is, else a new file beside the file the path names,
// without a name (or, where the file system makes none, under a hidden one), as a save makes
// it; the path has passed check_output. False with the reason in `why`.
bool openlog(runlog& lg, std::string& why) {
  if (!followed(lg.path, lg.target)) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  const bool exists = stat(lg.target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    lg.fd = open(lg.target.c_str(), O_WRONLY | O_CLOEXEC);
    lg.direct = true;
    if (lg.fd < 0) why = std::strerror(errno);
    return lg.fd >= 0;
  }
  bool nameless = true;
  failure fail;
  lg.fd = make_file_in(dirof(lg.target), nameless, lg.temp, fail);
  if (lg.fd < 0) {
    lg.temp.clear();
    why = fail.reason();
    return false;
  }
  fchmod(lg.fd, newmode(exists ? &st : nullptr));
  return true;
}

// Pass 0's row is written: the log takes its name, replacing the file there (linked in under
// a hidden name, then renamed over it).
bool linklog(runlog& lg) {
  if (lg.direct) return true;
  if (lg.temp.empty()) {
    const std::string proc = "/proc/self/fd/" + std::to_string(lg.fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, lg.target.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST || !link_hidden(proc, dirof(lg.target), lg.temp)) {
      lg.temp.clear();  // names no file of ours
      return false;
    }
  }
  if (std::rename(lg.temp.c_str(), lg.target.c_str()) != 0) {
    int err = errno;
    unlink(lg.temp.c_str());
    errno = err;
    return false;
  }
  lg.temp.clear();
  return true;
}

void refuse(const char* what, const std::string& path, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "orvant-c: cannot write the %s %s: %s\n", what,
               shownname(path.c_str()).c_str(), why.c_str());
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

void read_study(study& st, const settings& set) {
  st.log.path = set.log;
  st.log.every = set.log_every;
  st.film.path = set.movie;
  st.film.every = set.movie_every;
}

int check_study(study& st, float t, double h, int r) {
  // The passes the run makes: its span over h, plus one, for h > 0, unknown (until ended)
  // otherwise.
  const ld total = (ld)run_span(t);
  const ld passes = h > 0 ? (total >= 0 ? std::floor(total / (ld)h) + 1 : 0) : -1;
  std::string why;
  if (!st.film.path.empty()) {
    if (st.film.every == 0) st.film.every = movie_spacing(passes);
    if (!check_output(st.film.path.c_str(), why)) {
      refuse("movie", st.film.path, why);
      return 1;
    }
  }
  if (!st.log.path.empty()) {
    if (st.log.every == 0) st.log.every = log_spacing(passes, r);
    if (!check_output(st.log.path.c_str(), why) || !openlog(st.log, why)) {
      refuse("log", st.log.path, why);
      return 1;
    }
  }
  return 0;
}

int start_study(study& st, int r, const double* x, const double* y, const double* z,
                const double* m, const double* vx, const double* vy, const double* vz, double s,
                double g) {
  st.passes = 0;
  st.e0 = total_energy(r, x, y, z, m, vx, vy, vz, g);
  figures.drift = st.e0 != 0 ? 0.0 : NAN;
  runlog& lg = st.log;
  if (lg.fd < 0) return 0;
  bool ok = putrow(lg.fd, header, std::strlen(header));
  if (ok) {
    row(st, r, x, y, z, m, vx, vy, vz, s, g);
    ok = !lg.failed && linklog(lg);
  }
  if (!ok) {
    if (!lg.failed) refuse("log", lg.path, std::strerror(errno));
    if (!lg.temp.empty()) unlink(lg.temp.c_str());
    return 1;
  }
  lg.linked = true;
  return 0;
}

void study_pass(study& st, int r, const double* x, const double* y, const double* z,
                const double* m, const double* vx, const double* vy, const double* vz, double s,
                double g) {
  ++st.passes;
  if (st.log.fd >= 0 && st.passes % st.log.every == 0)
    row(st, r, x, y, z, m, vx, vy, vz, s, g);
  if (!st.film.path.empty() && plot == 1 && st.passes % st.film.every == 0)
    add_frame(st.film, st.passes);
  if (figures.driftdue) {
    figures.driftdue = false;
    if (st.e0 != 0)
      figures.drift = (double)((total_energy(r, x, y, z, m, vx, vy, vz, g) - st.e0) /
                               std::fabs(st.e0));
  }
}

void end_study(study& st, int r, const double* x, const double* y, const double* z,
               const double* m, const double* vx, const double* vy, const double* vz, double s,
               double g) {
  if (st.log.fd >= 0 && st.log.lastrow != st.passes) row(st, r, x, y, z, m, vx, vy, vz, s, g);
  // The screen as the run leaves it: in text mode the picture that the status screen covered,
  // so that the last frame is always the last snapshot.
  if (!st.film.path.empty() && st.film.lastframe != st.passes) add_frame(st.film, st.passes);
}

int save_study(study& st) {
  int lost = 0;
  if (st.log.fd >= 0) {
    if (!st.log.direct && !st.log.failed && fsync(st.log.fd) != 0 && errno != EINVAL)
      lostrow(st.log);
    if (close(st.log.fd) != 0 && !st.log.failed) lostrow(st.log);
    st.log.fd = -1;
    lost |= st.log.failed ? 1 : 0;
  }
  if (!st.film.path.empty()) {
    std::string why;
    if (!save_movie(st.film, why)) {
      std::fflush(stdout);
      std::fprintf(stderr, "orvant-c: cannot write the movie %s: %s\n",
                   shownname(st.film.path.c_str()).c_str(), why.c_str());
      lost = 1;
    }
  }
  return lost;
}
