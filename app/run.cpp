#include "app/run.h"

#include "bodies/passes.h"
#include "bodies/table.h"
#include "display/keys.h"
#include "display/platform.h"
#include "display/progress.h"
#include "display/status.h"
#include "display/view.h"
#include "sim/pool.h"

namespace app {

using namespace bodies;
using namespace io;

using display::flatscr;
using display::getch;
using display::hit;
using display::info;
using display::kbhit;
using display::pace_wait;
using display::run_figures;
using sim::pool_rest;
using sim::step_listener;
using study::study_merged;
using study::study_pass;

namespace {

// The step's merges, shown on the status screen as each is made (while it is on), and told
// to the study, whose track follows each body from slot to slot.
struct merges_shown final : step_listener {
  merges_shown(const run_record& r, run_study& s) : rec(r), sd(s) {}
  void merged(const state& st, int, int removed) override {
    study_merged(sd, st, removed);
    info(rec, st);
  }
  const run_record& rec;
  run_study& sd;
};

}  // namespace

int pass(run_parts& run) {
  state& st = run.st;
  run_record& rec = run.rec;
  int lost = 0;
  if (kbhit()) {
    char cha = (char)getch();
    lost = hit(rec, st, cha);
  }
  st.s = clock_tick(st.s, st.h);
  merges_shown on(rec, run.sd);
  run.sc.step(st, on);
  if (rec.plot == 1) flatscr(run.across, run.up, st);
  run_figures& f = rec.figures;
  ++f.passes;
  f.s = st.s;
  f.h = st.h;
  f.r = st.r;
  study_pass(run.sd, st, rec);
  if (run.pace > 0) {
    pool_rest();  // the threads sleep through the paced gap instead of spinning
    pace_wait(rec);
  }
  return lost;
}

int run_passes(run_parts& run) {
  int lost = 0;
  while (pass_due(run.st.t, run.st.s) && run.rec.ex != 1)
    if (pass(run) != 0) lost = 1;
  return lost;
}

}  // namespace app
