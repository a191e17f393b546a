#include "sim/gravity.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bodies/table.h"
#include "display/status.h"
#include "sim/pool.h"

void merge(int a, int b, double* x, double* y, double* z, double* m, double* ro, double* ra,
           double* vx, double* vy, double* vz, int& r, float& zo) {
  double ms = (double)((ld)m[a] + (ld)m[b]);
  if (ms != 0) {
    vx[a] = (double)(((ld)m[a] * vx[a] + (ld)m[b] * vx[b]) / ms);
    vy[a] = (double)(((ld)m[a] * vy[a] + (ld)m[b] * vy[b]) / ms);
    vz[a] = (double)(((ld)m[a] * vz[a] + (ld)m[b] * vz[b]) / ms);
    x[a] = (double)(((ld)x[a] * m[a] + (ld)x[b] * m[b]) / ms);
    y[a] = (double)(((ld)y[a] * m[a] + (ld)y[b] * m[b]) / ms);
    z[a] = (double)(((ld)z[a] * m[a] + (ld)z[b] * m[b]) / ms);
    ro[a] = (double)(((ld)m[a] * ro[a] + (ld)m[b] * ro[b]) / ms);
  } else {
    // Two massless bodies have no centre of mass: take the plain means instead of 0/0.
    vx[a] = (double)(((ld)vx[a] + vx[b]) / 2.0L);
    vy[a] = (double)(((ld)vy[a] + vy[b]) / 2.0L);
    vz[a] = (double)(((ld)vz[a] + vz[b]) / 2.0L);
    x[a] = (double)(((ld)x[a] + x[b]) / 2.0L);
    y[a] = (double)(((ld)y[a] + y[b]) / 2.0L);
    z[a] = (double)(((ld)z[a] + z[b]) / 2.0L);
    ro[a] = (double)(((ld)ro[a] + ro[b]) / 2.0L);
  }
  m[a] = ms;
  ra[a] = radius(m[a], ro[a]);
  drop(b, r, x, y, z, m, ro, ra, vx, vy, vz);
  info(r, zo);
}

namespace {

// The separations and distances of one row of pairs (a, b), indexed by b. Formed ahead of the
// row's divisions, so that the divider does not wait for the chain of rounded stores that
// leads to each distance.
struct rowbuf {
  double dx[cap], dy[cap], dz[cap], d[cap];
};

// What a pass reads of the table, and the velocity columns it changes: those of the body a of
// a row, and those of the bodies b. In a pass on one thread both are the table's own columns;
// in a spread pass they point into the side columns, one block at a time.
struct bodies {
  const double *x, *y, *z, *m, *ra;
  double *vx, *vy, *vz;
  double *avx, *avy, *avz;
};

#define ORVANT_INLINE inline __attribute__((always_inline))

// A double rounded on the x87 unit goes through memory. `stored` makes the compiler keep it
// where it was stored and read it back from there, instead of passing every rounding of the
// loop through one spill slot: loads from that one slot wait on each other, and a loop forming
// distances ran about three times slower.
ORVANT_INLINE void stored(double& v) { asm("" : "+m"(v)); }

// Separation and distance of the pair (a, b); true if they overlap.
ORVANT_INLINE bool apart(int a, int b, const bodies& t, double& dx, double& dy, double& dz,
                         double& d) {
  dx = (double)((ld)t.x[b] - (ld)t.x[a]);
  stored(dx);
  dy = (double)((ld)t.y[b] - (ld)t.y[a]);
  stored(dy);
  dz = (double)((ld)t.z[b] - (ld)t.z[a]);
  stored(dz);
  const double sq = (double)(((ld)dx * dx + (ld)dy * dy) + (ld)dz * dz);
  d = (double)sqrtl((ld)sq);
  stored(d);
  return (ld)t.ra[a] + (ld)t.ra[b] > (ld)d;
}

// The same into entry b of the row.
ORVANT_INLINE bool separate(int a, int b, const bodies& t, rowbuf& w) {
  return apart(a, b, t, w.dx[b], w.dy[b], w.dz[b], w.d[b]);
}

// Gravity exchange of the pair (a, b) from its separation and distance. The running velocity
// of a is rounded to double after every pull, as it is stored in the table.
ORVANT_INLINE void exchange(ld mahg, ld hg, double& va, double& wa, double& ua, int b, ld dx,
                            ld dy, ld dz, ld d, const bodies& t) {
  const ld d3 = (d * d) * d;
  const ld mbhg = (ld)t.m[b] * hg;
  va = (double)(va + (mbhg * dx) / d3);
  t.vx[b] = (double)(t.vx[b] - (mahg * dx) / d3);
  wa = (double)(wa + (mbhg * dy) / d3);
  t.vy[b] = (double)(t.vy[b] - (mahg * dy) / d3);
  ua = (double)(ua + (mbhg * dz) / d3);
  t.vz[b] = (double)(t.vz[b] - (mahg * dz) / d3);
}

ORVANT_INLINE void exchange(ld mahg, ld hg, double& va, double& wa, double& ua, int b,
                            const bodies& t, const rowbuf& w) {
  exchange(mahg, hg, va, wa, ua, b, w.dx[b], w.dy[b], w.dz[b], w.d[b], t);
}

// Forms the row of a over b = lo .. hi - 1; returns the first b that overlaps a, or hi.
int row(int a, int lo, int hi, const bodies& t, rowbuf& w) {
  for (int b = lo; b < hi; ++b)
    if (separate(a, b, t, w)) return b;
  return hi;
}

// Gravity exchanges of the pairs (a, lo) .. (a, hi - 1), whose row is formed.
ORVANT_INLINE void pull(int a, int lo, int hi, const bodies& t, const rowbuf& w, ld hg) {
  const ld mahg = (ld)t.m[a] * hg;
  double va = t.avx[a], wa = t.avy[a], ua = t.avz[a];
  for (int b = lo; b < hi; ++b) exchange(mahg, hg, va, wa, ua, b, t, w);
  t.avx[a] = va, t.avy[a] = wa, t.avz[a] = ua;
}

// The pairs (a, lo) .. (a, hi - 1), whose row is formed and free of overlaps, and meanwhile the
// row of n over the slots c, an < c < nhi, the entry c formed along with the pair (a, c - off).
// With off = 0 each entry of n takes the place of a's entry once that is used; otherwise off is
// at least hi - lo, so that no entry of a is overwritten. Returns the first c that overlaps n,
// or nhi.
ORVANT_INLINE int ahead(int a, int lo, int hi, int n, int off, int nhi, const bodies& t,
                        rowbuf& w, ld hg) {
  const ld mahg = (ld)t.m[a] * hg;
  double va = t.avx[a], wa = t.avy[a], ua = t.avz[a];
  const int p0 = std::clamp(n + 1 - off, lo, hi), p1 = std::clamp(nhi - off, p0, hi);
  int first = nhi;
  int b = lo;
  for (; b < p0; ++b) exchange(mahg, hg, va, wa, ua, b, t, w);
  for (; b < p1; ++b) {
    const ld dx = w.dx[b], dy = w.dy[b], dz = w.dz[b], d = w.d[b];
    if (separate(n, b + off, t, w) && first == nhi) first = b + off;
    exchange(mahg, hg, va, wa, ua, b, dx, dy, dz, d, t);
  }
  for (; b < hi; ++b) exchange(mahg, hg, va, wa, ua, b, t, w);
  t.avx[a] = va, t.avy[a] = wa, t.avz[a] = ua;
  if (first == nhi) first = row(n, std::max(p1 + off, n + 1), nhi, t, w);
  return first;
}

rowbuf mainrow;

// Drifts the bodies lo .. hi - 1.
void drift(double* x, double* y, double* z, const double* vx, const double* vy,
           const double* vz, int lo, int hi, double h) {
  for (int a = lo; a < hi; ++a) {
    x[a] = (double)((ld)x[a] + (ld)vx[a] * h);
    y[a] = (double)((ld)y[a] + (ld)vy[a] * h);
    z[a] = (double)((ld)z[a] + (ld)vz[a] * h);
  }
}

void drift(double* x, double* y, double* z, const double* vx, const double* vy,
           const double* vz, int r, double h) {
  drift(x, y, z, vx, vy, vz, 0, r + 1, h);
}

// The pair loop from row a0 on, the rows above it done: pairs (a, b) with a >= a0 in the pair
// loop's order, merges included, then the drift.
void serialfrom(int a0, double* x, double* y, double* z, double* m, double* ro, double* ra,
                double* vx, double* vy, double* vz, int& r, double h, double g, float& zo) {
  // h * g and (d * d) * d are held in extended precision, so sharing them changes no bit.
  const ld hg = (ld)h * (ld)g;
  const bodies t{x, y, z, m, ra, vx, vy, vz, vx, vy, vz};
  rowbuf& w = mainrow;
  // e: the first slot above a that overlaps a in the formed row, or r + 1.
  int e = a0 < r ? row(a0, a0 + 1, r + 1, t, w) : 0;
  for (int a = a0; a < r; ++a) {
    if (e > r) {
      e = ahead(a, a + 1, r + 1, a + 1, 0, r + 1, t, w, hg);
      continue;
    }
    pull(a, a + 1, e, t, w, hg);
    while (e <= r) {
      // The merge changes body a and slot e: the rest of the row is formed again, and so is
      // the next row.
      merge(a, e, x, y, z, m, ro, ra, vx, vy, vz, r, zo);
      const int b = e + 1;
      e = row(a, b, r + 1, t, w);
      pull(a, b, e, t, w, hg);
    }
    if (a + 1 < r) e = row(a + 1, a + 2, r + 1, t, w);
  }
  drift(x, y, z, vx, vy, vz, r, h);
}

}  // namespace

void gravity_serial(double* x, double* y, double* z, double* m, double* ro, double* ra,
                    double* vx, double* vy, double* vz, int& r, double h, double g, float& zo) {
  serialfrom(0, x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
}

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
constexpr int spreadfrom = 128;  // bodies from which a pass is spread
constexpr int tinyupto = 3;     // up to this many bodies the plain loop is the fastest
constexpr int ts = 16;           // the tile size
constexpr int maxblocks = cap / (ts / 2) + 1;

struct alignas(64) rowblock {
  std::atomic<int> next;   // the next column block to do; past the last when done
  std::atomic<int> owner;  // 1 while a thread works on the row block
};

struct spreadpass {
  bodies t;
  ld hg;
  double h;
  double *x, *y, *z, *vx, *vy, *vz;  // the table's columns
  // A row block that is done leaves its bodies with every pull of the pass: if `finish`, the
  // thread that did it writes their velocities to the table and drifts them, keeping the old
  // values for `undo`.
  bool finish;
  int n, nb;                // slots, blocks
  int rows;                 // row blocks made: 0 .. rows - 1
  int edge[maxblocks + 1];  // block K is the slots edge[K] .. edge[K + 1] - 1
  bool written[maxblocks];  // row block K is finished in the table
  alignas(64) std::atomic<int> overlap;  // the lowest row found to overlap, or n
  rowblock rb[maxblocks];
};

spreadpass sp;

// The side columns hold block k of the velocities from 2 edge[k] on, each block followed by a
// gap as long: blocks that different cores write at the same time then share no cache line and
// have no neighbouring lines, which the hardware fetches ahead along with the lines asked for.
// Slot b of block k lies at b + edge[k].
alignas(128) double svx[2 * cap], svy[2 * cap], svz[2 * cap];

// Copies block K of the table's velocities into the side columns: done by the first tile to
// use them, (0, K), on the core that goes on with them.
void takein(int K) {
  for (int b = sp.edge[K]; b < sp.edge[K + 1]; ++b) {
    const int q = b + sp.edge[K];
    svx[q] = sp.vx[b], svy[q] = sp.vy[b], svz[q] = sp.vz[b];
  }
}

// Copies the side velocities back into the table.
void giveback() {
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
void finishblock(int K) {
  const int lo = sp.edge[K], hi = sp.edge[K + 1];
  for (int b = lo; b < hi; ++b) {
    const int q = b + lo;
    oldvx[b] = sp.vx[b], oldvy[b] = sp.vy[b], oldvz[b] = sp.vz[b];
    oldx[b] = sp.x[b], oldy[b] = sp.y[b], oldz[b] = sp.z[b];
    sp.vx[b] = svx[q], sp.vy[b] = svy[q], sp.vz[b] = svz[q];
  }
  drift(sp.x, sp.y, sp.z, sp.vx, sp.vy, sp.vz, lo, hi, sp.h);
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
int tile(int K, int C, rowbuf& w, bool& formed) {
  const int a0 = sp.edge[K], a1 = sp.edge[K + 1];
  const int c0 = sp.edge[C], c1 = sp.edge[C + 1];
  // Blocks K and C of the side columns, indexed by slot.
  bodies t = sp.t;
  t.avx = svx + a0, t.avy = svy + a0, t.avz = svz + a0;
  t.vx = svx + c0, t.vy = svy + c0, t.vz = svz + c0;
  if (K == 0) takein(C);
  if (!formed && row(a0, std::max(c0, a0 + 1), c1, t, w) < c1) return a0;
  formed = false;
  for (int a = a0; a < a1; ++a) {
    const int lo = std::max(c0, a + 1);
    if (lo >= c1) break;
    if (a + 1 < a1) {
      if (ahead(a, lo, c1, a + 1, 0, c1, t, w, sp.hg) < c1) return a + 1;
    } else if (C > K && C + 1 < sp.nb) {
      const int nhi = sp.edge[C + 2];
      if (ahead(a, lo, c1, a0, c1 - c0, nhi, t, w, sp.hg) < nhi) return a0;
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

bool overlapfound() { return sp.overlap.load(std::memory_order_relaxed) < sp.n; }

void spreadjob(int) {
  alignas(4096) rowbuf w;
  int low = 0;
  for (int spin = 0;;) {
    if (overlapfound()) return;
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
      if (C + 1 == sp.nb && sp.finish) finishblock(K);
      if (overlapfound()) break;
    }
    b.owner.store(0, std::memory_order_release);
  }
}

// The slot after block b of n slots on `threads` threads. Tiles small enough that the wavefront
// of ready tiles keeps every thread busy, large enough to keep their rows long; on two threads,
// twice as large from 320 bodies. On more, the first and the last eight blocks are half as
// large: the wavefront widens sooner at the start, and the last column blocks, which every row
// block in turn waits for, go faster at the end.
int nextedge(int b, int n, int threads) {
  const int big = threads > 2 || n < 320 ? ts : 2 * ts;
  const int small = threads > 2 ? ts / 2 : big, ends = 8 * small;
  return std::min(b < ends || b + big > n - ends ? b + small : b + big, n);
}

// Cuts n slots into the blocks of a pass on `threads` threads, one of them starting at slot
// `cut`; the row blocks above it are to be made, and finished in the table if `finish`.
void setup(double* x, double* y, double* z, const double* m, const double* ra, double* vx,
           double* vy, double* vz, int n, double h, double g, int threads, int cut, bool finish) {
  sp.nb = 0;
  sp.rows = 0;
  for (int b = 0; b < n; ++sp.nb) {
    sp.edge[sp.nb] = b;
    if (b < cut) sp.rows = sp.nb + 1;
    b = nextedge(b, n, threads);
    if (sp.edge[sp.nb] < cut && cut < b) b = cut;
  }
  sp.edge[sp.nb] = n;
  sp.t = bodies{x, y, z, m, ra, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  sp.hg = (ld)h * (ld)g;
  sp.h = h;
  sp.x = x, sp.y = y, sp.z = z, sp.vx = vx, sp.vy = vy, sp.vz = vz;
  sp.finish = finish;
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
    pool_run(nt, spreadjob);
  else
    spreadjob(0);
  return sp.overlap.load(std::memory_order_relaxed);
}

// The lowest row a < lo in which a pair overlaps, or lo. A pair whose separation along one axis
// is well beyond the sum of the radii (with room for every rounding of the distance, and above
// the range where its square underflows) cannot overlap; the others are tested as the pair loop
// tests them.
int firstoverlap(const bodies& t, int r, int lo) {
  rowbuf& w = mainrow;
  for (int a = 0; a < lo; ++a) {
    bool near = false;
    for (int b = a + 1; b <= r; ++b) {
      const double gap = std::max({std::fabs(t.x[b] - t.x[a]), std::fabs(t.y[b] - t.y[a]),
                                   std::fabs(t.z[b] - t.z[a])});
      near |= !(gap > 1e-150 && gap > (t.ra[a] + t.ra[b]) * (1 + 1e-6));
    }
    if (near && row(a, a + 1, r + 1, t, w) <= r) return a;
  }
  return lo;
}

}  // namespace

bool gravity_spread(double* x, double* y, double* z, double* m, double* ra, double* vx,
                    double* vy, double* vz, int r, double h, double g, int threads) {
  const int n = r + 1;
  threads = pool_threads(std::clamp(threads, 1, maxthreads));
  setup(x, y, z, m, ra, vx, vy, vz, n, h, g, threads, n, true);
  if (spread(threads) == n) return true;
  undo();
  return false;
}

namespace {

// A pass on threads that may hold overlaps: spread while none is found; else the rows above
// the first one with an overlap spread, the rest on this thread.
void spreadmerge(double* x, double* y, double* z, double* m, double* ro, double* ra,
                 double* vx, double* vy, double* vz, int& r, double h, double g, float& zo,
                 int threads) {
  const int n = r + 1;
  threads = pool_threads(std::clamp(threads, 1, maxthreads));
  setup(x, y, z, m, ra, vx, vy, vz, n, h, g, threads, n, true);
  const int found = spread(threads);
  if (found == n) return;
  undo();
  // The first merge comes in the first row with an overlap, at or above the one found; the
  // pairs of the rows before it are those of a pass without merges.
  const bodies t{x, y, z, m, ra, vx, vy, vz, vx, vy, vz};
  const int a0 = firstoverlap(t, r, found);
  if (a0 > 0) {
    setup(x, y, z, m, ra, vx, vy, vz, n, h, g, threads, a0, false);
    spread(threads);
    giveback();
  }
  serialfrom(a0, x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
}

int forced = -1;  // threads asked for (ORVANT_THREADS or gravity_threads), 0 for the default;
                  // -1 until read

// ORVANT_THREADS: 0 when unset or empty, its value when a positive integer, else -1.
int envthreads() {
  const char* e = std::getenv("ORVANT_THREADS");
  if (e == nullptr || *e == '\0') return 0;
  long v = 0;
  for (const char* c = e; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    v = std::min(v * 10 + (*c - '0'), (long)maxthreads);
  }
  return v > 0 ? (int)v : -1;
}

int cores() { return std::clamp((int)std::thread::hardware_concurrency(), 1, maxthreads); }

int asked() {
  if (forced < 0) forced = std::max(envthreads(), 0);
  return forced;
}

// The most threads a pass of n bodies can keep busy, as many as the widest wavefront of its
// blocks on many threads, and no more than there are cores.
int mostthreads(int n) {
  int blocks = 0;
  for (int b = 0; b < n; b = nextedge(b, n, maxthreads)) ++blocks;
  return std::clamp(widest(blocks), 1, cores());
}

// A number of threads to start from: one per BODIESPERTHREAD bodies lies amid the fastest
// numbers measured here from 160 to 640 bodies (one per 20 to one per 65 from run to run).
constexpr int bodiesperthread = 40;

// The default number of threads: up to the most a pass may take, the one whose passes are the
// fastest on the machine as it is. How fast a number of threads goes depends on what else the
// machine runs: on a busy one a thread that loses its processor holds up the tiles that wait
// for it, and fewer threads are then faster. Every pass gives the same bits on any number, so
// the number is chosen by timing passes: now and then a few passes try a number a quarter
// below or above, and the run goes on with it if their median is clearly below that of the
// last passes on the number it had; each try that loses waits twice as long before the next.
class tuner {
 public:
  // The number of threads for the next pass of n bodies.
  int threads(int n) {
    const int most = mostthreads(n);
    if (on == 0 || on > most) on = std::clamp(n / bodiesperthread, 1, most), trying = 0, reset();
    if (trying == 0 && --wait <= 0) {
      const int step = std::max(1, on / 4);
      trying = std::clamp(on + up * step, 1, most);
      if (trying == on) up = -up, trying = std::clamp(on + up * step, 1, most);
      if (trying == on) trying = 0, wait = gap;
      tried = 0;
    }
    return trying ? trying : on;
  }

  // The time of the pass just made on `threads` threads, per pair; passes with merges are left
  // out, as their time goes mostly to the pair loop on one thread.
  void took(int threads, double perpair) {
    if (trying == 0) {
      if (threads == on) last[count++ % keep] = perpair;
      return;
    }
    if (threads != trying) return;
    // The first pass on a new number wakes its threads: not timed.
    if (tried++ > 0) probe[tried - 2] = perpair;
    if (tried < keep + 1) return;
    if (count >= keep && median(probe) < 0.97 * median(last)) {
      on = trying;
      reset();
    } else {
      up = -up;
      gap = std::min(2 * gap, 1024);
      wait = gap;
    }
    trying = 0;
  }

 private:
  static constexpr int keep = 4;  // passes compared, of each number

  void reset() {
    count = 0;
    gap = wait = 16;
  }

  static double median(const double (&v)[keep]) {
    double w[keep];
    std::copy(v, v + keep, w);
    std::nth_element(w, w + keep / 2, w + keep);
    return w[keep / 2];
  }

  int on = 0;      // the number the passes take
  int trying = 0;  // the number being tried, or 0
  int tried = 0;   // passes made on it
  int up = -1;     // the way of the next try
  int gap = 16, wait = 16;  // passes between tries, and before the next
  int count = 0;   // passes timed on `on`
  double last[keep] = {}, probe[keep] = {};
};

tuner tune;

}  // namespace

int gravity_start() {
  const int v = envthreads();
  if (v < 0) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "orvant-c: ORVANT_THREADS must be a positive whole number of threads, not "
                 "\"%s\"\n",
                 std::getenv("ORVANT_THREADS"));
    return 2;
  }
  forced = v;
  pool_start(v > 0 ? v : cores());
  return 0;
}

int gravity_threads() { return asked() > 0 ? asked() : cores(); }

void gravity_threads(int n) {
  forced = n > 0 ? std::min(n, maxthreads) : std::max(envthreads(), 0);
}

void gravity_plain(double* x, double* y, double* z, double* m, double* ro, double* ra,
                   double* vx, double* vy, double* vz, int& r, double h, double g, float& zo) {
  const ld hg = (ld)h * (ld)g;
  for (int a = 0; a < r; ++a) {
    for (int b = a + 1; b <= r; ++b) {
      double dx = (double)((ld)x[b] - (ld)x[a]);
      double dy = (double)((ld)y[b] - (ld)y[a]);
      double dz = (double)((ld)z[b] - (ld)z[a]);
      double sq = (double)(((ld)dx * dx + (ld)dy * dy) + (ld)dz * dz);
      double d = (double)sqrtl((ld)sq);
      if ((ld)ra[a] + (ld)ra[b] > (ld)d) {
        merge(a, b, x, y, z, m, ro, ra, vx, vy, vz, r, zo);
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
  drift(x, y, z, vx, vy, vz, r, h);
}

namespace {

// A few bodies none of which overlap: the separations and distances of all their pairs are
// formed first, so that the divisions of every pair overlap, then the exchanges follow in the
// pair loop's order. Returns false, with nothing changed, when a pair overlaps. Made for each
// r from 2 to 7 (3 to 8 bodies), so that the compiler knows every loop's length.
template <int r>
bool few(double* x, double* y, double* z, const double* m, const double* ra, double* vx,
         double* vy, double* vz, double h, double g) {
  constexpr int most = r * (r + 1) / 2;
  double dx[most], dy[most], dz[most], d[most];
  const bodies t{x, y, z, m, ra, vx, vy, vz, vx, vy, vz};
  int p = 0;
  for (int a = 0; a < r; ++a)
    for (int b = a + 1; b <= r; ++b, ++p) apart(a, b, t, dx[p], dy[p], dz[p], d[p]);
  p = 0;
  for (int a = 0; a < r; ++a)
    for (int b = a + 1; b <= r; ++b, ++p)
      if ((ld)ra[a] + (ld)ra[b] > (ld)d[p]) return false;
  const ld hg = (ld)h * (ld)g;
  p = 0;
  for (int a = 0; a < r; ++a) {
    const ld mahg = (ld)m[a] * hg;
    double va = vx[a], wa = vy[a], ua = vz[a];
    for (int b = a + 1; b <= r; ++b, ++p)
      exchange(mahg, hg, va, wa, ua, b, dx[p], dy[p], dz[p], d[p], t);
    vx[a] = va, vy[a] = wa, vz[a] = ua;
  }
  drift(x, y, z, vx, vy, vz, r, h);
  return true;
}

}  // namespace

void gravity(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
             double* vy, double* vz, int& r, double h, double g, float& zo) {
  bool done = false;
  switch (r) {
    case 2: done = few<2>(x, y, z, m, ra, vx, vy, vz, h, g); break;
    case 3: done = few<3>(x, y, z, m, ra, vx, vy, vz, h, g); break;
    case 4: done = few<4>(x, y, z, m, ra, vx, vy, vz, h, g); break;
    case 5: done = few<5>(x, y, z, m, ra, vx, vy, vz, h, g); break;
    case 6: done = few<6>(x, y, z, m, ra, vx, vy, vz, h, g); break;
    case 7: done = few<7>(x, y, z, m, ra, vx, vy, vz, h, g); break;
  }
  if (done) return;
  // Up to three bodies the rows are too short for forming them ahead to pay.
  if (r < tinyupto) {
    gravity_plain(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
    return;
  }
  if (r + 1 >= spreadfrom) {
    // As many threads as asked for, or as the system gives.
    if (asked() > 0) {
      if (const int nt = pool_threads(asked()); nt > 1) {
        spreadmerge(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo, nt);
        return;
      }
    } else {
      using clock = std::chrono::steady_clock;
      const int n = r + 1, want = tune.threads(n), nt = pool_threads(want);
      const auto t0 = clock::now();
      if (nt > 1)
        spreadmerge(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo, nt);
      else
        gravity_serial(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
      if (r + 1 == n)
        tune.took(want, std::chrono::duration<double>(clock::now() - t0).count() /
                            (0.5 * n * (n - 1)));
      return;
    }
  }
  gravity_serial(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
}
