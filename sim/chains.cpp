// The pass spread over threads body by body: each body's whole chain of pulls is made on one
// thread, in the pair loop's order (the partners before it subtracted, the separation formed
// as x[b] - x[a] as the loop forms it, then the partners after it added), so with the same bits
// as the pass on one thread. Bodies are handed out in chunks from a shared counter; the pairs
// inside a chunk are made once for both of their bodies, the others on each of the two threads
// whose bodies they join. No chain waits for another: one join per pass, and the new velocities
// go to side columns, so that a pass that meets an overlap leaves the table as it was.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bodies/table.h"
#include "sim/gravity.h"
#include "sim/pool.h"
#include "sim/step.h"
#include "sim/threads.h"

namespace sim {

using namespace bodies;

namespace {

struct chain_setup {
  bodies t;                       // positions, masses and radii of the table
  const double *vx, *vy, *vz;     // the table's velocities, read only during the pass
  ld hg;
  int n;                          // slots
  int upto;                       // the pass makes the pairs (a, b) with a < upto
  int chunks;                     // chunk k is the slots edge[k] .. edge[k + 1] - 1
  int edge[cap + 1];
  uint32_t number = 0;            // of the pass
  // The next chunk to hand out: the pass number (bits 32 and up), the chunks (bits 16 to 31)
  // and the next one (bits 0 to 15), so that a worker of one pass takes nothing of the next.
  alignas(64) std::atomic<uint64_t> next{0};
  alignas(64) std::atomic<int> done{0};     // chunks done, or given up after an overlap
  alignas(64) std::atomic<int> overlap{0};  // the lowest row found to overlap, or n
};

chain_setup cp;

// The new velocities; each chunk writes its own bodies' once they are done.
alignas(64) double nvx[cap], nvy[cap], nvz[cap];

// What a thread works in: a row of separations, and the running velocities of its chunk's
// bodies, by slot.
struct chain_work {
  row_buffer w;
  double vx[cap], vy[cap], vz[cap];
};

// The pull of body j on body b, j < b, from the separation of the pair (j, b): subtracted, as
// the pair loop subtracts it from its second body.
ORVANT_INLINE void pulled(ld hg, velocity& v, int j, const pair_sep& p, const bodies& t) {
  const ld d3 = ((ld)p.d * p.d) * p.d;
  const ld mjhg = (ld)t.m[j] * hg;
  v.x = (double)(v.x - (mjhg * p.dx) / d3);
  v.y = (double)(v.y - (mjhg * p.dy) / d3);
  v.z = (double)(v.z - (mjhg * p.dz) / d3);
}

// The pull of body b on body a, a < b, from the separation of the pair (a, b): added.
ORVANT_INLINE void pulls(ld hg, velocity& av, int b, const pair_sep& p, const bodies& t) {
  const ld d3 = ((ld)p.d * p.d) * p.d;
  const ld mbhg = (ld)t.m[b] * hg;
  av.x = (double)(av.x + (mbhg * p.dx) / d3);
  av.y = (double)(av.y + (mbhg * p.dy) / d3);
  av.z = (double)(av.z + (mbhg * p.dz) / d3);
}

// Forms the column of b over the slots j = lo .. hi - 1, j < b: the pairs (j, b). Returns the
// first j that overlaps b, or hi.
int column(int b, int lo, int hi, const bodies& t, row_buffer& w) {
  for (int j = lo; j < hi; ++j)
    if (measure(j, b, t, w.dx[j], w.dy[j], w.dz[j], w.d[j])) return j;
  return hi;
}

// The pulls on b of the slots lo .. hi - 1, whose column is formed and free of overlaps, and
// meanwhile the column of b + 1 over the same slots. Returns the first slot that overlaps
// b + 1, or hi.
ORVANT_INLINE int column_next(int b, int lo, int hi, const bodies& t, row_buffer& w, ld hg) {
  velocity v{t.vx[b], t.vy[b], t.vz[b]};
  int hit = hi;
  for (int j = lo; j < hi; ++j) {
    const pair_sep p = taken(w, j);
    if (measure(j, b + 1, t, w.dx[j], w.dy[j], w.dz[j], w.d[j]) && hit == hi) hit = j;
    pulled(hg, v, j, p, t);
  }
  t.vx[b] = v.x, t.vy[b] = v.y, t.vz[b] = v.z;
  return hit;
}

// The pulls on b of the slots 0 .. hi - 1, whose column is formed and free of overlaps, with
// hi <= a, and meanwhile the row of a over the slots a + 1 .. n - 1, which lie past the column.
// Returns the first slot that overlaps a, or n.
ORVANT_INLINE int column_row(int b, int hi, int a, int n, const bodies& t, row_buffer& w, ld hg) {
  velocity v{t.vx[b], t.vy[b], t.vz[b]};
  const int both = std::min(hi, n - a - 1);
  int hit = n;
  int j = 0;
  for (; j < both; ++j) {
    const pair_sep p = taken(w, j);
    if (separate(a, a + 1 + j, t, w) && hit == n) hit = a + 1 + j;
    pulled(hg, v, j, p, t);
  }
  for (; j < hi; ++j) pulled(hg, v, j, taken(w, j), t);
  t.vx[b] = v.x, t.vy[b] = v.y, t.vz[b] = v.z;
  if (hit == n) hit = row(a, a + 1 + both, n, t, w);
  return hit;
}

// The pulls of the pairs (a, b), b = a + 1 .. n - 1, whose row is formed and free of overlaps:
// both bodies' below c1 (the chunk), a's alone from there. If `ahead`, meanwhile the row of
// a + 1 over the same slots past a + 1; returns the first slot that overlaps a + 1, or n.
ORVANT_INLINE int chain_row(int a, int c1, int n, bool ahead, const bodies& t, row_buffer& w,
                           ld hg) {
  const ld mahg = (ld)t.m[a] * hg;
  velocity av{t.vx[a], t.vy[a], t.vz[a]};
  int hit = n;
  int b = a + 1;
  if (!ahead) {
    for (; b < c1; ++b) exchange(mahg, hg, av, b, t, w);
    for (; b < n; ++b) pulls(hg, av, b, taken(w, b), t);
  } else {
    if (b < c1) exchange(mahg, hg, av, b++, t, w);
    for (; b < c1; ++b) {
      const pair_sep p = taken(w, b);
      if (separate(a + 1, b, t, w) && hit == n) hit = b;
      exchange(mahg, hg, av, b, p, t);
    }
    for (; b < n; ++b) {
      const pair_sep p = taken(w, b);
      if (separate(a + 1, b, t, w) && hit == n) hit = b;
      pulls(hg, av, b, p, t);
    }
  }
  t.vx[a] = av.x, t.vy[a] = av.y, t.vz[a] = av.z;
  return hit;
}

// Notes row a as overlapping, if it is the lowest found so far.
void found(int a) {
  for (int o = cp.overlap.load(std::memory_order_relaxed);
       a < o && !cp.overlap.compare_exchange_weak(o, a, std::memory_order_relaxed);) {
  }
}

// The chains of the bodies c0 .. c1 - 1: first each one's pulls from the slots below the
// chunk, then the rows of the chunk in order, each pair inside it made for both of its bodies.
// Stops at an overlap, leaving the side columns as they were.
void chunk(int c0, int c1, chain_work& k) {
  const int n = cp.n, u = cp.upto;
  const bodies t{cp.t.x, cp.t.y, cp.t.z, cp.t.m, cp.t.ra, k.vx, k.vy, k.vz,
                 k.vx, k.vy, k.vz, cp.t.soft, cp.t.merging};
  row_buffer& w = k.w;
  const ld hg = cp.hg;
  for (int b = c0; b < c1; ++b) k.vx[b] = cp.vx[b], k.vy[b] = cp.vy[b], k.vz[b] = cp.vz[b];
  const int cl = std::min(c0, u), rl = std::min(c1, u);  // below the chunk; its rows made
  bool formed = false;
  if (cl > 0) {
    if (const int j = column(c0, 0, cl, t, w); j < cl) return found(j);
    for (int b = c0; b < c1; ++b) {
      if (b + 1 < c1) {
        if (const int j = column_next(b, 0, cl, t, w, hg); j < cl) return found(j);
      } else if (c0 < rl) {
        if (column_row(b, cl, c0, n, t, w, hg) < n) return found(c0);
        formed = true;
      } else {
        velocity v{k.vx[b], k.vy[b], k.vz[b]};
        for (int j = 0; j < cl; ++j) pulled(hg, v, j, taken(w, j), t);
        k.vx[b] = v.x, k.vy[b] = v.y, k.vz[b] = v.z;
      }
    }
  }
  if (c0 < rl) {
    if (!formed && row(c0, c0 + 1, n, t, w) < n) return found(c0);
    for (int a = c0; a < rl; ++a)
      if (chain_row(a, c1, n, a + 1 < rl, t, w, hg) < n) return found(a + 1);
  }
  for (int b = c0; b < c1; ++b) nvx[b] = k.vx[b], nvy[b] = k.vy[b], nvz[b] = k.vz[b];
}

void chain_job(int) {
  alignas(4096) chain_work k;
  uint64_t w = cp.next.load(std::memory_order_acquire);
  const uint32_t pass = (uint32_t)(w >> 32);
  for (;;) {
    do {
      if ((uint32_t)(w >> 32) != pass || (w & 0xffff) >= ((w >> 16) & 0xffff)) return;
    } while (!cp.next.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel,
                                            std::memory_order_acquire));
    const int i = (int)(w & 0xffff);
    if (cp.overlap.load(std::memory_order_relaxed) == cp.n)
      chunk(cp.edge[i], cp.edge[i + 1], k);
    cp.done.fetch_add(1, std::memory_order_release);
    w = cp.next.load(std::memory_order_acquire);
  }
}

// Chunks of 8 bodies, then 4 and 2 towards the end of the pass, so that the threads finish
// together.
void setup(const state& st, int upto, int threads) {
  const int n = st.r + 1;
  cp.t = bodies{st.x, st.y, st.z, st.m, st.ra, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  pull_way(cp.t, st);
  cp.vx = st.vx, cp.vy = st.vy, cp.vz = st.vz;
  cp.hg = (ld)st.h * (ld)st.g;
  cp.n = n;
  cp.upto = upto;
  cp.chunks = 0;
  for (int b = 0; b < n; ++cp.chunks) {
    cp.edge[cp.chunks] = b;
    const int left = n - b;
    b = std::min(n, b + (left > 12 * threads ? 8 : left > 4 * threads ? 4 : 2));
  }
  cp.edge[cp.chunks] = n;
  cp.overlap.store(n, std::memory_order_relaxed);
  cp.done.store(0, std::memory_order_relaxed);
  ++cp.number;
  cp.next.store((uint64_t)cp.number << 32 | (uint64_t)cp.chunks << 16,
                std::memory_order_release);
}

// Runs the pass set up on up to `threads` threads; returns the lowest row found to overlap, or
// n when none does (nvx, nvy, nvz then hold the new velocities of every body).
int chains(int threads) {
  pool_go(std::clamp(threads, 1, cp.chunks), chain_job);
  while (cp.done.load(std::memory_order_acquire) < cp.chunks) __builtin_ia32_pause();
  return cp.overlap.load(std::memory_order_relaxed);
}

void take_out(double* vx, double* vy, double* vz, int n) {
  std::copy(nvx, nvx + n, vx);
  std::copy(nvy, nvy + n, vy);
  std::copy(nvz, nvz + n, vz);
}

}  // namespace

namespace {

int chains_whole(state& st, bool then_drift, int threads) {
  const int n = st.r + 1;
  setup(st, n, threads);
  const int hit = chains(threads);
  if (hit == n) {
    take_out(st.vx, st.vy, st.vz, n);
    if (then_drift) sim::drift(st);
  }
  return hit;
}

void chains_above(state& st, int a0, int threads) {
  setup(st, a0, threads);
  chains(threads);
  take_out(st.vx, st.vy, st.vz, st.r + 1);
}

}  // namespace

void chains_merging(state& st, step_listener& on, bool then_drift, int threads) {
  merging_on_threads({.whole = chains_whole, .above = chains_above}, st, on,
                     {.then_drift = then_drift, .threads = threads});
}

bool chain_pass(state& st, int threads) {
  const int n = st.r + 1;
  threads = pool_threads(std::clamp(threads, 1, max_threads));
  setup(st, n, threads);
  if (chains(threads) != n) return false;
  take_out(st.vx, st.vy, st.vz, n);
  drift(st);
  return true;
}

}  // namespace sim
