// The pair loop, and which of its forms runs when (every form gives the same bits, merges
// included):
// - 3 to 8 bodies none of which overlap: the small-table form, every pair's distance formed
//   before any division;
// - else up to 3 bodies: the plain pair loop, as the rows are too short for forming them ahead;
// - from 128 bodies, when more than one thread is asked for or the tuner finds more faster: the
//   pass spread over threads, by the wavefront of tiles (spread.cpp) on fewer threads, by each
//   body's chain of pulls (chains.cpp) on many (the thread count and the choice in threads.cpp);
// - else the pass on one thread, each row formed ahead of its divisions.
// The merge of two bodies that touch is in merge.cpp, the threads' pool in pool.cpp.
#include "sim/gravity.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bodies/table.h"
#include "sim/merge.h"
#include "sim/pool.h"
#include "sim/step.h"
#include "sim/threads.h"

namespace sim {

using namespace bodies;

namespace {

constexpr int spread_from = 128;  // bodies from which a pass is spread
constexpr int tiny_upto = 3;      // up to this many bodies the plain loop is the fastest

// A pass on nt threads by the form that is the faster for that many.
void threaded(state& st, step_listener& on, bool then_drift, int nt) {
  if (chains_faster(st.r + 1, nt))
    chains_merging(st, on, then_drift, nt);
  else
    spread_merging(st, on, then_drift, nt);
}

template <int r>
bool few(state& st, bool then_drift);

}  // namespace

void pair_loop(state& st, step_listener& on, bool then_drift) {
  bool done = false;
  switch (st.r) {
    case 2: done = few<2>(st, then_drift); break;
    case 3: done = few<3>(st, then_drift); break;
    case 4: done = few<4>(st, then_drift); break;
    case 5: done = few<5>(st, then_drift); break;
    case 6: done = few<6>(st, then_drift); break;
    case 7: done = few<7>(st, then_drift); break;
  }
  if (done) return;
  // Up to three bodies the rows are too short for forming them ahead to pay.
  if (st.r < tiny_upto) {
    plain_pass(st, on, then_drift);
    return;
  }
  if (st.r + 1 >= spread_from) {
    // As many threads as asked for, or as the system gives.
    if (asked_threads() > 0) {
      if (const int nt = pool_threads(asked_threads()); nt > 1) {
        threaded(st, on, then_drift, nt);
        return;
      }
    } else {
      using clock = std::chrono::steady_clock;
      const int n = st.r + 1, want = tuned_threads(n), nt = pool_threads(want);
      const auto t0 = clock::now();
      if (nt > 1)
        threaded(st, on, then_drift, nt);
      else
        serial_pass(st, on, then_drift);
      if (st.r + 1 == n)
        tuned_took(want, std::chrono::duration<double>(clock::now() - t0).count() /
                             (0.5 * n * (n - 1)));
      return;
    }
  }
  serial_pass(st, on, then_drift);
}

row_buffer& main_row() {
  thread_local row_buffer w;
  return w;
}

void drift(state& st) { drift(st, 0, st.r + 1); }

void serial_from(int a0, state& st, step_listener& on, bool then_drift) {
  // h * g and (d * d) * d are held in extended precision, so sharing them changes no bit.
  const ld hg = (ld)st.h * (ld)st.g;
  bodies t{st.x, st.y, st.z, st.m, st.ra, st.vx, st.vy, st.vz, st.vx, st.vy, st.vz};
  pull_way(t, st);
  row_buffer& w = main_row();
  int& r = st.r;
  // hit: the first slot above a that overlaps a in the formed row, or r + 1.
  int hit = a0 < r ? row(a0, a0 + 1, r + 1, t, w) : 0;
  for (int a = a0; a < r; ++a) {
    if (hit > r) {
      hit = pull_next(a, a + 1, r + 1, t, w, hg);
      continue;
    }
    pull(a, a + 1, hit, t, w, hg);
    while (hit <= r) {
      // The merge changes body a and slot hit: the rest of the row is formed again, and so is
      // the next row.
      merge(a, hit, st, on);
      const int b = hit + 1;
      hit = row(a, b, r + 1, t, w);
      pull(a, b, hit, t, w, hg);
    }
    if (a + 1 < r) hit = row(a + 1, a + 2, r + 1, t, w);
  }
  if (then_drift) drift(st);
}

void merging_on_threads(const threaded_form& form, state& st, step_listener& on,
                        const threaded_ask& ask) {
  const int n = st.r + 1;
  const int threads = pool_threads(std::clamp(ask.threads, 1, max_threads));
  const int found = form.whole(st, ask.then_drift, threads);
  if (found == n) return;
  // The first merge comes in the first row with an overlap, at or above the one found; the
  // pairs of the rows before it are those of a pass without merges.
  bodies t{st.x, st.y, st.z, st.m, st.ra, st.vx, st.vy, st.vz, st.vx, st.vy, st.vz};
  pull_way(t, st);
  const int a0 = first_overlap(t, st.r, found);
  if (a0 > 0) form.above(st, a0, threads);
  serial_from(a0, st, on, ask.then_drift);
}

void serial_pass(state& st, step_listener& on, bool then_drift) {
  serial_from(0, st, on, then_drift);
}

void plain_pass(state& st, step_listener& on, bool then_drift) {
  double *m = st.m, *vx = st.vx, *vy = st.vy, *vz = st.vz;
  bodies t{st.x, st.y, st.z, m, st.ra, vx, vy, vz, vx, vy, vz};
  pull_way(t, st);
  const int& r = st.r;
  const ld hg = (ld)st.h * (ld)st.g;
  for (int a = 0; a < r; ++a) {
    for (int b = a + 1; b <= r; ++b) {
      double dx, dy, dz, d;
      if (measure(a, b, t, dx, dy, dz, d)) {
        merge(a, b, st, on);
        continue;
      }
      const ld d3 = ((ld)d * d) * d;
      vx[a] = (double)((ld)vx[a] + ((ld)m[b] * hg * dx) / d3);
      vx[b] = (double)((ld)vx[b] - ((ld)m[a] * hg * dx) / d3);
      vy[a] = (double)((ld)vy[a] + ((ld)m[b] * hg * dy) / d3);
      vy[b] = (double)((ld)vy[b] - ((ld)m[a] * hg * dy) / d3);
      vz[a] = (double)((ld)vz[a] + ((ld)m[b] * hg * dz) / d3);
      vz[b] = (double)((ld)vz[b] - ((ld)m[a] * hg * dz) / d3);
    }
  }
  if (then_drift) drift(st);
}

namespace {

// A few bodies none of which overlap: the separations and distances of all their pairs are
// formed first, so that the divisions of every pair overlap, then the exchanges follow in the
// pair loop's order. Returns false, with nothing changed, when a pair overlaps. Made for each
// r from 2 to 7 (3 to 8 bodies), so that the compiler knows every loop's length.
template <int r>
bool few(state& st, bool then_drift) {
  constexpr int most = r * (r + 1) / 2;
  double dx[most], dy[most], dz[most], d[most];
  const double *m = st.m, *ra = st.ra;
  double *vx = st.vx, *vy = st.vy, *vz = st.vz;
  bodies t{st.x, st.y, st.z, m, ra, vx, vy, vz, vx, vy, vz};
  pull_way(t, st);
  bool any = false;
  int p = 0;
  for (int a = 0; a < r; ++a)
    for (int b = a + 1; b <= r; ++b, ++p) any |= measure(a, b, t, dx[p], dy[p], dz[p], d[p]);
  if (any) return false;
  const ld hg = (ld)st.h * (ld)st.g;
  p = 0;
  for (int a = 0; a < r; ++a) {
    const ld mahg = (ld)m[a] * hg;
    velocity av{vx[a], vy[a], vz[a]};
    for (int b = a + 1; b <= r; ++b, ++p)
      exchange(mahg, hg, av, b, {dx[p], dy[p], dz[p], d[p]}, t);
    vx[a] = av.x, vy[a] = av.y, vz[a] = av.z;
  }
  if (then_drift) drift(st, 0, r + 1);
  return true;
}

}  // namespace

}  // namespace sim
