// The pass spread over threads: the pairs cut into tiles that threads of the pool take as they
// become ready, each body given its pulls in the order of the pair loop, so with the same bits
// as the pass on one thread.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "bodies/table.h"
#include "sim/gravity.h"
#include "sim/pool.h"
#include "sim/step.h"
#include "sim/threads.h"

namespace sim {

using namespace bodies;

namespace {

// A pass spread over threads. The slots are cut into blocks and the pairs into tiles of a block
// by a block; tile (K, C), K <= C, holds the pairs (a, b), a < b, with a in block K and b in
// block C, so row block K starts at the tile on the diagonal. Each tile gives its bodies their
// pulls in the order of the pair loop as long as the tiles of row block K are done in order of
// C and tile (K - 1, C) is done before tile (K, C). Within that, any thread takes any ready
// tile, the lowest row block first; a thread whose row block has to wait for the one above
// lets it go and takes another ready tile, so that no thread waits while a tile is ready.
// The row blocks from `rows` on may be left out: the pass then makes the pairs of the rows
// above the slot where they start, as the pair loop does before it reaches that row.
constexpr int ts = 16;           // the tile size
constexpr int max_blocks = cap / (ts / 2) + 1;

struct alignas(64) rowblock {
  std::atomic<int> next;   // the next column block to do; past the last when done
  std::atomic<int> owner;  // 1 while a thread works on the row block
};

struct spread_setup {
  bodies t;
  ld hg;
  double h;
  state* st;                          // the state the pass is made on
  double *x, *y, *z, *vx, *vy, *vz;  // its columns
  // A row block that is done leaves its bodies with every pull of the pass: if `finish`, the
  // thread that did it writes their velocities to the table and, if `drift`, drifts them (the
  // drift fused into the pass), keeping the old values for `undo`.
  bool finish, drift;
  int n, nb;                // slots, blocks
  int rows;                 // row blocks made: 0 .. rows - 1
  int edge[max_blocks + 1];  // block K is the slots edge[K] .. edge[K + 1] - 1
  bool written[max_blocks];  // row block K is finished in the table
  alignas(64) std::atomic<int> overlap;  // the lowest row found to overlap, or n
  rowblock rb[max_blocks];
};

spread_setup sp;

// The side columns hold block k of the velocities from 2 edge[k] on, each block followed by a
// gap as long: blocks that different cores write at the same time then share no cache line and
// have no neighbouring lines, which the hardware fetches ahead along with the lines asked for.
// Slot b of block k lies at b + edge[k].
alignas(128) double svx[2 * cap], svy[2 * cap], svz[2 * cap];

// Copies block K of the table's velocities into the side columns: done by the first tile to
// use them, (0, K), on the core that goes on with them.
void take_in(int K) {
  for (int b = sp.edge[K]; b < sp.edge[K + 1]; ++b) {
    const int q = b + sp.edge[K];
    svx[q] = sp.vx[b], svy[q] = sp.vy[b], svz[q] = sp.vz[b];
  }
}

// Copies the side velocities back into the table.
void give_back() {
  for (int K = 0; K < sp.nb; ++K)
    for (int b = sp.edge[K]; b < sp.edge[K + 1]; ++b) {
      const int q = b + sp.edge[K];
      sp.vx[b] = svx[q], sp.vy[b] = svy[q], sp.vz[b] = svz[q];
    }
}

// The velocities and positions that finished row blocks replaced in the table.
alignas(64) double oldx[cap], oldy[cap], oldz[cap], oldvx[cap], oldvy[cap], oldvz[cap];

// Writes the velocities of row block K, which is done, to the table, and drifts its bodies: no
// tile left reads them.
void finish_block(int K) {
  const int lo = sp.edge[K], hi = sp.edge[K + 1];
  for (int b = lo; b < hi; ++b) {
    const int q = b + lo;
    oldvx[b] = sp.vx[b], oldvy[b] = sp.vy[b], oldvz[b] = sp.vz[b];
    oldx[b] = sp.x[b], oldy[b] = sp.y[b], oldz[b] = sp.z[b];
    sp.vx[b] = svx[q], sp.vy[b] = svy[q], sp.vz[b] = svz[q];
  }
  if (sp.drift) drift(*sp.st, lo, hi);
  sp.written[K] = true;
}

// Puts back what finished row blocks changed in the table.
void undo() {
  for (int K = 0; K < sp.nb; ++K) {
    if (!sp.written[K]) continue;
    for (int b = sp.edge[K]; b < sp.edge[K + 1]; ++b) {
      sp.vx[b] = oldvx[b], sp.vy[b] = oldvy[b], sp.vz[b] = oldvz[b];
      sp.x[b] = oldx[b], sp.y[b] = oldy[b], sp.z[b] = oldz[b];
    }
  }
}

// The pairs of tile (K, C) into the side velocities; returns the row of a pair that overlaps,
// or -1. The first row of the tile is formed already if `formed`. When the tile is not on the
// diagonal and is not the last of its row, its last row forms the first row of the next tile,
// and `formed` is set for that.
int tile(int K, int C, row_buffer& w, bool& formed) {
  const int a0 = sp.edge[K], a1 = sp.edge[K + 1];
  const int c0 = sp.edge[C], c1 = sp.edge[C + 1];
  // Blocks K and C of the side columns, indexed by slot.
  bodies t = sp.t;
  t.avx = svx + a0, t.avy = svy + a0, t.avz = svz + a0;
  t.vx = svx + c0, t.vy = svy + c0, t.vz = svz + c0;
  if (K == 0) take_in(C);
  if (!formed && row(a0, std::max(c0, a0 + 1), c1, t, w) < c1) return a0;
  formed = false;
  for (int a = a0; a < a1; ++a) {
    const int lo = std::max(c0, a + 1);
    if (lo >= c1) break;
    if (a + 1 < a1) {
      if (pull_next(a, lo, c1, t, w, sp.hg) < c1) return a + 1;
    } else if (C > K && C + 1 < sp.nb) {
      const int nhi = sp.edge[C + 2];
      if (pull_beyond(a, lo, c1, a0, nhi, t, w, sp.hg) < nhi) return a0;
      formed = true;
    } else {
      pull(a, lo, c1, t, w, sp.hg);
    }
  }
  return -1;
}

// True if tile (K, c) may be done: row block K - 1 has done column block c.
bool ready(int K, int c) {
  return c < sp.nb && (K == 0 || sp.rb[K - 1].next.load(std::memory_order_acquire) > c);
}

// Claims the lowest row block whose next tile is ready, or returns -1. `low` is the lowest row
// block not yet seen done. A row block that has not started and is not ready ends the search:
// none after it can be ready.
int claim(int& low) {
  for (int K = low; K < sp.rows; ++K) {
    rowblock& b = sp.rb[K];
    const int c = b.next.load(std::memory_order_acquire);
    if (c >= sp.nb) {
      if (K == low) ++low;
      continue;
    }
    if (b.owner.load(std::memory_order_relaxed)) continue;
    if (!ready(K, c)) {
      if (c == K) return -1;
      continue;
    }
    int free = 0;
    if (b.owner.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) return K;
  }
  return -1;
}

bool overlap_found() { return sp.overlap.load(std::memory_order_relaxed) < sp.n; }

void spread_job(int) {
  alignas(4096) row_buffer w;
  int low = 0;
  for (int spin = 0;;) {
    if (overlap_found()) return;
    const int K = claim(low);
    if (K < 0) {
      if (low >= sp.rows) return;
      if (++spin > 1000) std::this_thread::yield();
      __builtin_ia32_pause();
      continue;
    }
    spin = 0;
    // Go along the row block while its next tile is ready: its velocities stay in this core's
    // cache, and each tile forms the first row of the next.
    rowblock& b = sp.rb[K];
    bool formed = false;
    for (int C = b.next.load(std::memory_order_acquire); ready(K, C); ++C) {
      if (const int a = tile(K, C, w, formed); a >= 0) {
        for (int o = sp.overlap.load(std::memory_order_relaxed);
             a < o && !sp.overlap.compare_exchange_weak(o, a, std::memory_order_relaxed);) {
        }
        break;
      }
      b.next.store(C + 1, std::memory_order_release);
      if (C + 1 == sp.nb && sp.finish) finish_block(K);
      if (overlap_found()) break;
    }
    b.owner.store(0, std::memory_order_release);
  }
}

// The slot after block b of n slots on `threads` threads. Tiles small enough that the wavefront
// of ready tiles keeps every thread busy, large enough to keep their rows long; on two threads,
// twice as large from 320 bodies. On more, the first and the last eight blocks are half as
// large: the wavefront widens sooner at the start, and the last column blocks, which every row
// block in turn waits for, go faster at the end.
int next_edge(int b, int n, int threads) {
  const int big = threads > 2 || n < 320 ? ts : 2 * ts;
  const int small = threads > 2 ? ts / 2 : big, ends = 8 * small;
  return std::min(b < ends || b + big > n - ends ? b + small : b + big, n);
}

// How a spread pass is to be made: its rows above slot `cut`, the row blocks finished in the
// table if `finish`, and drifted there if `drift`.
struct spread_plan {
  int threads, cut;
  bool finish, drift;
};

// Cuts the slots of the state into the blocks of a pass by the plan, one of them starting at
// slot `cut`.
void setup(state& st, const spread_plan& plan) {
  double *x = st.x, *y = st.y, *z = st.z, *vx = st.vx, *vy = st.vy, *vz = st.vz;
  const int n = st.r + 1, threads = plan.threads, cut = plan.cut;
  sp.nb = 0;
  sp.rows = 0;
  for (int b = 0; b < n; ++sp.nb) {
    sp.edge[sp.nb] = b;
    if (b < cut) sp.rows = sp.nb + 1;
    b = next_edge(b, n, threads);
    if (sp.edge[sp.nb] < cut && cut < b) b = cut;
  }
  sp.edge[sp.nb] = n;
  sp.t = bodies{x, y, z, st.m, st.ra, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  pull_way(sp.t, st);
  sp.hg = (ld)st.h * (ld)st.g;
  sp.h = st.h;
  sp.st = &st;
  sp.x = x, sp.y = y, sp.z = z, sp.vx = vx, sp.vy = vy, sp.vz = vz;
  sp.finish = plan.finish;
  sp.drift = plan.drift;
  sp.n = n;
  sp.overlap.store(n, std::memory_order_relaxed);
  for (int K = 0; K < sp.nb; ++K) {
    sp.rb[K].next.store(K < sp.rows ? K : sp.nb, std::memory_order_relaxed);
    sp.rb[K].owner.store(0, std::memory_order_relaxed);
    sp.written[K] = false;
  }
}

int widest(int blocks) { return (blocks + 1) / 2; }

// Runs the row blocks set up on up to `threads` threads; returns the lowest row found to
// overlap, or n when none does (the side columns then hold the pulls of every pair made).
int spread(int threads) {
  // The wavefront of ready tiles is about half as many row blocks wide as there are blocks
  // (widest), and no wider than the row blocks made: more threads would wait.
  const int nt = std::clamp(threads, 1, std::max(std::min(sp.rows, widest(sp.nb)), 1));
  if (nt > 1)
    pool_run(nt, spread_job);
  else
    spread_job(0);
  return sp.overlap.load(std::memory_order_relaxed);
}

}  // namespace

int most_threads(int n) {
  int blocks = 0;
  for (int b = 0; b < n; b = next_edge(b, n, max_threads)) ++blocks;
  return std::clamp(widest(blocks), 1, cores());
}

bool spread_pass(state& st, int threads) {
  const int n = st.r + 1;
  threads = pool_threads(std::clamp(threads, 1, max_threads));
  setup(st, {.threads = threads, .cut = n, .finish = true, .drift = true});
  if (spread(threads) == n) return true;
  undo();
  return false;
}

// A pass on threads that may hold overlaps: spread while none is found; else the rows above
// the first one with an overlap spread, the rest on this thread.
namespace {

int spread_whole(state& st, bool then_drift, int threads) {
  const int n = st.r + 1;
  setup(st, {.threads = threads, .cut = n, .finish = true, .drift = then_drift});
  const int found = spread(threads);
  if (found < n) undo();
  return found;
}

void spread_above(state& st, int a0, int threads) {
  setup(st, {.threads = threads, .cut = a0, .finish = false, .drift = false});
  spread(threads);
  give_back();
}

}  // namespace

void spread_merging(state& st, step_listener& on, bool then_drift, int threads) {
  merging_on_threads({.whole = spread_whole, .above = spread_above}, st, on,
                     {.then_drift = then_drift, .threads = threads});
}

}  // namespace sim
