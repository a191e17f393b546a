// The program orvant-c: the banner, the command line, the settings, the load, the checks of
// every output, the passes, the save, the report and the exit status.
#include "app/driver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/run.h"
#include "app/save.h"
#include "app/settings.h"
#include "app/usage.h"
#include "bodies/read.h"
#include "bodies/table.h"
#include "bodies/write.h"
#include "display/options.h"
#include "display/platform.h"
#include "display/progress.h"
#include "display/view.h"
#include "io/outputs.h"
#include "io/savefile.h"
#include "io/say.h"
#include "sim/gravity.h"
#include "study/log.h"

namespace app {

using namespace bodies;
using namespace io;

using display::closegraph;
using display::display_options;
using display::opengraph;
using display::snapshot_lost;
using display::start_run;
using display::use_options;
using sim::start_threads;
using study::check_study;
using study::end_study;
using study::read_study;
using study::save_study;
using study::start_study;
using study::study_options;

namespace {

void intro() {
  std::printf("\nORVANT-C v2.0, bodies under mutual gravity, by the ORVANT-C authors\n"
              "up to 640 bodies, one trail each");
  std::printf("\nComments and reports are welcome at orvant-c@example.org\n");
  std::printf("\n  *** PRE-VERSION ***\n");
}

// The projection pair from the two letters: member k is set by letter k; any other
// character resets the pair to x across, y up.
void pick(const char* letters, const double** o, const state& st) {
  o[0] = st.x;
  o[1] = st.y;
  for (int k = 0; k < 2; ++k) {
    switch (letters[k]) {
      case 'x': o[k] = st.x; break;
      case 'y': o[k] = st.y; break;
      case 'z': o[k] = st.z; break;
      default: o[0] = st.x, o[1] = st.y;
    }
  }
}

void report(const state& st) {
  const double *x = st.x, *y = st.y, *z = st.z, *m = st.m, *ro = st.ro, *ra = st.ra;
  const double *vx = st.vx, *vy = st.vy, *vz = st.vz;
  const int r = st.r;
  std::printf("\nr=%d\n zo=%f t=%f h=%lf\n", r, (double)st.zo, (double)st.t, st.h);
  for (int a = 0; a <= r; ++a) {
    std::printf("x[%d]=%lf y[%d]=%lf z[%d]=%lf\n  m[%d]=%lf ro[%d]=%lf ra[%d]=%lf\n"
                "  vx[%d]=%lf vy[%d]=%lf vz[%d]=%lf\n",
                a, x[a], a, y[a], a, z[a], a, m[a], a, ro[a], a, ra[a], a, vx[a], a, vy[a], a,
                vz[a]);
  }
  std::printf("s=%lf\n", (double)((ld)st.s - (ld)st.h));
}

// The exit status once standard output is flushed: at least 1 when any of it was lost.
int written(int status) { return output_status(status); }

// Every file the run names, each checked against the others and against standard output and
// error before the first pass; a new output is one more row.
file_table run_files(int argc, char** argv, const settings& set) {
  return {
      {.setting = "STATEFILE", .path = argv[1], .use = file_use::input},
      {.setting = "OUTFILE", .path = argc > 3 ? argv[3] : "", .use = file_use::end_state},
      {.setting = "ORVANT_SNAPSHOT", .path = set.snapshot},
      {.setting = "ORVANT_LOG", .path = set.log},
      {.setting = "ORVANT_TRACK", .path = set.track},
      {.setting = "ORVANT_MOVIE", .path = set.movie},
  };
}

// Every file the run will write, checked before the first pass the way its save will need
// it, so that a path that cannot be written costs no run. False after saying why: the
// writer's own open-failure lines on standard output, the reason on standard error.
bool check_outputs(const char* outfile, const settings& set) {
  std::string reason;
  if (outfile != nullptr && !check_output(outfile, reason)) {
    say(unopened(outfile, reason));
    return false;
  }
  const char* snap = set.snapshot.c_str();
  if (*snap != '\0' && !check_output(snap, reason)) {
    say(display::snapshot_refusal(snap, reason));
    return false;
  }
  return true;
}

// What the run will do, where it is not what a user would expect: a step of 0 or below runs
// until the user ends it; a run length already used up runs no pass.
void run_ahead(const state& st, const char* name) {
  if (!pass_due(st.t, 0)) {
    warn(shownname(name) + " has no run length left: nothing is left to run (orvant-gen "
         "extend FILE DAYS gives it more)");
  } else if (st.h == 0) {
    warn("the step is 0: the run goes on until e, Ctrl-C or a signal ends it");
  } else if (st.h < 0) {
    char step[64];
    std::snprintf(step, sizeof step, "%g", st.h);
    warn(std::string("the step is negative (") + step +
         " s): the run goes backwards in time until e, Ctrl-C or a signal ends it");
  }
}

// What the screen follows, and what the study is asked to make, from the settings.
display_options screen_part(const settings& set) {
  display_options opt;
  opt.display = set.display;
  opt.snapshot = set.snapshot;
  opt.hold = set.hold;
  opt.progress = set.progress;
  opt.pace = set.pace;
  return opt;
}

study_options study_part(const settings& set) {
  return {.log = set.log, .log_every = set.log_every, .track = set.track,
          .track_every = set.track_every, .movie = set.movie, .movie_every = set.movie_every};
}

}  // namespace

int run_program(int argc, char** argv) {
  // The run's own: the state, the run record, the study. Static for their size, and made anew
  // at every start.
  static state st;
  static run_study sd;
  st = state();
  sd = run_study();
  run_record rec;
  const double* o[2];

  // A file grown past the size limit should fail to write, and a reader of standard output
  // that goes away should cost that output only: neither may end the run unsaved.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  if (helped(argc, argv)) return written(0);
  intro();
  if (argc < 3 || std::strlen(argv[2]) < 2) {
    say("\n wrong syntax"
        "\n Usage: ORVANT-C [filename] [xy/yx/xz/.../xyz/yzx/...] [outfile (opt.)]\n",
        "wrong syntax; usage: orvant-c STATEFILE PROJ [OUTFILE [TEXT]]");
    return written(2);
  }
  if (std::strlen(argv[2]) > 2) {
    say("\n BUG, sorry\n => 3d-function deactivated\n",
        "the projection takes two letters (xy, yx, xz, ...): 3d-function deactivated");
    return written(2);
  }
  settings set;  // the environment's, read once
  if (read_settings(set) != 0) return written(2);
  use_options(screen_part(set));
  start_threads(set.threads);
  read_study(sd, study_part(set));
  st.s = 0.0;
  st.g = gconstant;
  if (const failure f = getdat(argv[1], st)) {
    say(f);
    return written(1);
  }
  st.soft = set.softening;
  st.merging = set.merging;
  if (const failure f = check_files(run_files(argc, argv, set))) {
    say(f);
    return written(1);
  }
  if (!check_outputs(argc > 3 ? argv[3] : nullptr, set)) return written(1);
  if (argc > 3) reserve_state(st.r);
  pick(argv[2], o, st);
  if (const failure f = check_study(sd, st)) {
    say(f);
    return written(1);
  }
  run_ahead(st, argv[1]);
  const std::string kind = run_kind(set);  // what of the run is not the default
  if (!kind.empty()) warn(kind);
  if (const failure f = opengraph()) {
    say(f);
    return written(1);
  }

  start_run(rec, st.t);
  std::snprintf(rec.figures.kind, sizeof rec.figures.kind, "%s", kind.c_str());
  if (const failure f = start_study(sd, st, rec)) {
    if (!f.message.empty()) say(f);
    rec.hold = false;  // the run did not start: no hold of the picture
    closegraph(rec);
    return written(1);
  }
  run_parts run{.st = st, .rec = rec, .sc = *set.sc, .across = o[0], .up = o[1], .sd = sd,
                .pace = set.pace};
  const int lost = run_passes(run);  // graphics mode could not be entered again
  end_study(sd, st);

  closegraph(rec);
  const failure film = save_study(sd);
  if (film) say(film);
  const bool unstudied = film || sd.log.failed() || sd.track.failed() || sd.film.dropped;
  std::printf("\n");
  for (int k = 0; k < argc; ++k) {
    put_on_stdout(argv[k]);
    std::printf(" ");
  }
  std::printf("\n");
  int unsaved = argc > 3 && say_saved(argv[3], putdat(argv[3], st, set.exact, save_talk())) != 0;
  report(st);
  if (argc > 3 && !unsaved) {
    std::printf("\n data saved to file ");
    put_on_stdout(argv[3]);
    std::printf("\n");
  }
  if (argc > 4) {
    std::printf("\nargv[4]=");
    put_on_stdout(argv[4]);
    std::printf("  :)\n");
  }
  intro();
  int status = lost || unsaved || snapshot_lost() || unstudied ? 1 : 0;
  return written(status);
}

}  // namespace app
