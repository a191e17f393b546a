// orvant-c STATEFILE PROJ [OUTFILE [TEXT]]: runs the bodies of STATEFILE under mutual gravity,
// draws their trails, and writes the end state to OUTFILE with a report on standard output.

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/save.h"
#include "app/settings.h"
#include "app/usage.h"
#include "bodies/read.h"
#include "bodies/table.h"
#include "bodies/write.h"
#include "display/keys.h"
#include "display/platform.h"
#include "display/progress.h"
#include "display/view.h"
#include "io/savefile.h"
#include "io/say.h"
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

// The exit status once standard output is flushed: at least 1 when any of it was lost.
int written(int status) { return output_status(status); }

// Every file the run will write, checked before the first pass the way its save will need
// it, so that a path that cannot be written costs no run. False after saying why: the
// writer's own open-failure lines on standard output, the reason on standard error.
bool check_outputs(const char* outfile, const settings& set) {
  std::string reason;
  if (outfile != nullptr && !check_output(outfile, reason)) {
    say("\n wd=NULL\n unable to open file " + shown_on_stdout(outfile) + "\n",
        "unable to open file " + shownname(outfile) + " for writing: " + reason, reason);
    return false;
  }
  const char* snap = set.snapshot.c_str();
  if (*snap != '\0' && !check_output(snap, reason)) {
    std::string message = "snapshot: unable to write " + shownname(snap) + ": " + reason;
    say("\n " + message + "\n", message);
    return false;
  }
  return true;
}

// What the run will do, where it is not what a user would expect: a step of 0 or below runs
// until the user ends it; a run length already used up runs no pass.
void runahead(float t, double h, const char* name) {
  const bool none = !pass_due(t, 0);
  std::fflush(stdout);
  if (none)
    std::fprintf(stderr,
                 "orvant-c: %s has no run length left: nothing is left to run (orvant-gen "
                 "extend FILE DAYS gives it more)\n",
                 shownname(name).c_str());
  else if (h == 0)
    std::fprintf(stderr, "orvant-c: the step is 0: the run goes on until e, Ctrl-C or a signal "
                         "ends it\n");
  else if (h < 0)
    std::fprintf(stderr, "orvant-c: the step is negative (%g s): the run goes backwards in time "
                         "until e, Ctrl-C or a signal ends it\n", h);
}

int run(int argc, char** argv) {
  static double x[cap], y[cap], z[cap], m[cap], ro[cap], ra[cap], vx[cap], vy[cap], vz[cap];
  float zo = 0, t = 0;
  double h = 0, s, g;
  int r;
  double* o[2];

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
  static settings set;  // the environment's, read once
  if (read_settings(set) != 0) return written(2);
  use_settings(set);
  startthreads(set.threads);
  static study st;  // the log and the movie, when asked for
  read_study(st, set);
  s = 0.0;
  g = gconstant;
  static state in;  // the state file as read, and the end state as saved
  if (const failure f = getdat(argv[1], in)) {
    say(f);
    return written(1);
  }
  zo = in.zo, t = in.t, h = in.h, r = in.r;
  const std::array<double*, 9> cols = {x, y, z, m, ro, ra, vx, vy, vz};
  for (int k = 0; k < 9; ++k) std::copy_n(in.cols()[k], cap, cols[k]);
  if (!check_outputs(argc > 3 ? argv[3] : nullptr, set)) return written(1);
  if (argc > 3) reserve_state(r);
  pick(argv[2], o, x, y, z);
  if (check_study(st, t, h, r) != 0) return written(1);
  runahead(t, h, argv[1]);
  if (opengraph() != 0) return written(1);

  int lost = 0;  // graphics mode could not be entered again
  startrun(t);
  if (start_study(st, r, x, y, z, m, vx, vy, vz, s, g) != 0) {
    ex = 1;  // no hold of the picture: the run did not start
    closegraph();
    return written(1);
  }
  while (pass_due(t, s) && ex != 1) {
    if (pass(x, y, z, m, ro, ra, vx, vy, vz, o, r, zo, s, h, g, st) != 0) lost = 1;
  }
  end_study(st, r, x, y, z, m, vx, vy, vz, s, g);

  closegraph();
  const int unstudied = save_study(st);
  std::printf("\n");
  for (int a = 0; a < argc; ++a) {
    put_on_stdout(argv[a]);
    std::printf(" ");
  }
  std::printf("\n");
  in.zo = zo, in.t = t, in.s = s, in.h = h, in.r = r;
  for (int k = 0; k < 9; ++k) std::copy_n(cols[k], cap, in.cols()[k]);
  int unsaved =
      argc > 3 && say_saved(argv[3], putdat(argv[3], in, set.exact, save_talk())) != 0;
  report(r, zo, t, h, s, x, y, z, m, ro, ra, vx, vy, vz);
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
  int status = lost || unsaved || snapshotlost() || unstudied ? 1 : 0;
  return written(status);
}

}  // namespace

// A failed allocation is never an abort: before the first pass it refuses the run (the save's
// room is reserved by then, and the save itself takes a failure as a failed save).
int main(int argc, char** argv) { return with_memory(run, argc, argv, 1); }
