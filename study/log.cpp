// The conserved quantities of the run and their log (ORVANT_LOG), the hooks of the track
// (ORVANT_TRACK) and the movie (ORVANT_MOVIE), and the drift of the total energy for the
// progress line and the title.

#include "study/log.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bodies/passes.h"
#include "io/savefile.h"
#include "io/say.h"

namespace study {

using namespace bodies;
using namespace io;

namespace {

const char* header =
    "pass,days,bodies,kinetic_J,potential_J,total_J,rel_change,px,py,pz,Lx,Ly,Lz,cx,cy,cz\n";

// The log's row of this pass into `text`; its length.
int row_text(run_study& sd, const state& st, char (&text)[1024]) {
  sd.log.last_row = sd.passes;
  const conserved k = tally(st);
  const ld e = k.kinetic + k.potential;
  char change[40] = "";
  if (sd.e0 != 0) std::snprintf(change, sizeof change, "%.17Lg", (e - sd.e0) / std::fabs(sd.e0));
  return std::snprintf(
      text, sizeof text,
      "%ld,%.17Lg,%d,%.17Lg,%.17Lg,%.17Lg,%s,%.17Lg,%.17Lg,%.17Lg,%.17Lg,%.17Lg,%.17Lg,%.17Lg,"
      "%.17Lg,%.17Lg\n",
      sd.passes, (ld)st.s / (ld)seconds_per_day, st.r + 1, k.kinetic, k.potential, e, change, k.p[0], k.p[1],
      k.p[2], k.l[0], k.l[1], k.l[2], k.c[0], k.c[1], k.c[2]);
}

void row(run_study& sd, const state& st) {
  if (!sd.log.open()) return;
  char text[1024];
  const int n = row_text(sd, st, text);
  grow(sd.log, text, (size_t)n);
}

// The passes a run of t days at steps of h makes, -1 for one that goes on until ended: by
// division, which is close enough for a spacing.
ld passes_made(float t, double h) { return h > 0 ? passes_in(run_span(t), h) : -1; }

}  // namespace

long log_spacing(ld passes, int r) {
  // A row sums the pairs on the pool's threads, about as much as a pass: every pass while
  // there are few, and from 100 bodies on no closer than every 33 passes, about 3 % of the run.
  if (passes < 0) return 100;
  const ld every = std::fmax(std::ceil(passes / 2000.0L), r + 1 >= 100 ? 33 : 1);
  return every > 1e9L ? 1000000000L : (long)every;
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
  sd.track.path = opt.track;
  sd.track.every = opt.track_every;
  sd.film.path = opt.movie;
  sd.film.every = opt.movie_every;
}

failure check_study(run_study& sd, const state& st) {
  const ld passes = passes_made(st.t, st.h);
  std::string why;
  if (!sd.film.path.empty()) {
    if (sd.film.every == 0) sd.film.every = movie_spacing(passes);
    if (!check_output(sd.film.path.c_str(), why) || !open_movie(sd.film, why))
      return study_refusal("movie", sd.film.path, why);
  }
  if (!sd.log.path.empty()) {
    if (sd.log.every == 0) sd.log.every = log_spacing(passes, st.r);
    if (!open_grown(sd.log, why)) {
      drop_movie(sd.film);
      return study_refusal("log", sd.log.path, why);
    }
  }
  if (!sd.track.path.empty()) {
    if (sd.track.every == 0) sd.track.every = track_spacing(passes, st.r);
    if (!open_grown(sd.track, why)) {
      drop_movie(sd.film);
      close_grown(sd.log);
      return study_refusal("track", sd.track.path, why);
    }
  }
  return {};
}

failure start_study(run_study& sd, const state& st, run_record& rec) {
  sd.passes = 0;
  sd.e0 = total_energy(st);
  rec.figures.drift = sd.e0 != 0 ? 0.0 : NAN;
  if (sd.log.open()) {
    char text[1024];
    const int n = row_text(sd, st, text);
    if (failure f = start_grown(sd.log, header, std::string(text, (size_t)n))) {
      drop_movie(sd.film);
      close_grown(sd.track);
      return f;
    }
  }
  run_track& tr = sd.track;
  number_bodies(tr, st);
  if (tr.open()) {
    start_track(tr, st);
    if (failure f = start_grown(tr, track_header, tr.text)) {
      drop_movie(sd.film);
      return f;
    }
    begin_writer(tr);
  }
  return {};
}

void study_merged(run_study& sd, const state& st, int removed) {
  track_merged(sd.track, st, removed);
}

void study_pass(run_study& sd, const state& st, run_record& rec) {
  ++sd.passes;
  if (sd.log.open() && sd.passes % sd.log.every == 0) row(sd, st);
  if (sd.track.open() && sd.passes % sd.track.every == 0) track_pass(sd.track, st, sd.passes);
  if (!sd.film.path.empty() && rec.plot == 1 && sd.passes % sd.film.every == 0)
    add_frame(sd.film, sd.passes);
  run_figures& f = rec.figures;
  if (f.drift_due) {
    f.drift_due = false;
    if (sd.e0 != 0) f.drift = (double)((total_energy(st) - sd.e0) / std::fabs(sd.e0));
  }
}

void end_study(run_study& sd, const state& st) {
  if (sd.log.open() && sd.log.last_row != sd.passes) row(sd, st);
  if (sd.track.open() && sd.track.last_block != sd.passes) track_pass(sd.track, st, sd.passes);
  // The screen as the run leaves it: in text mode the picture that the status screen covered,
  // so that the last frame is always the last snapshot.
  if (!sd.film.path.empty() && sd.film.last_frame != sd.passes) add_frame(sd.film, sd.passes);
}

failure save_study(run_study& sd) {
  close_grown(sd.log);
  end_track(sd.track);
  close_grown(sd.track);
  if (!sd.film.path.empty()) {
    std::string why;
    // A movie dropped on the way was said then; `why` is empty for it.
    if (!save_movie(sd.film, why) && !why.empty()) return study_refusal("movie", sd.film.path, why);
  }
  return {};
}

}  // namespace study
