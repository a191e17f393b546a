// The step, and which of its forms runs when (every form gives the same bits, merges included):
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

namespace {

constexpr int spreadfrom = 128;  // bodies from which a pass is spread
constexpr int tinyupto = 3;      // up to this many bodies the plain loop is the fastest

// A pass on nt threads by the scheme that is the faster for that many.
void spreadpass(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
                double* vy, double* vz, int& r, double h, double g, float& zo, int nt) {
  if (chainsfaster(r + 1, nt))
    chainmerge(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo, nt);
  else
    spreadmerge(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo, nt);
}

template <int r>
bool few(double* x, double* y, double* z, const double* m, const double* ra, double* vx,
         double* vy, double* vz, double h, double g);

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
    plainstep(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
    return;
  }
  if (r + 1 >= spreadfrom) {
    // As many threads as asked for, or as the system gives.
    if (askedthreads() > 0) {
      if (const int nt = poolthreads(askedthreads()); nt > 1) {
        spreadpass(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo, nt);
        return;
      }
    } else {
      using clock = std::chrono::steady_clock;
      const int n = r + 1, want = tunedthreads(n), nt = poolthreads(want);
      const auto t0 = clock::now();
      if (nt > 1)
        spreadpass(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo, nt);
      else
        serialstep(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
      if (r + 1 == n)
        tunedtook(want, std::chrono::duration<double>(clock::now() - t0).count() /
                            (0.5 * n * (n - 1)));
      return;
    }
  }
  serialstep(x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
}

thread_local rowbuf mainrow;

namespace {

void drift(double* x, double* y, double* z, const double* vx, const double* vy,
           const double* vz, int r, double h) {
  drift(x, y, z, vx, vy, vz, 0, r + 1, h);
}

}  // namespace

void serialfrom(int a0, double* x, double* y, double* z, double* m, double* ro, double* ra,
                double* vx, double* vy, double* vz, int& r, double h, double g, float& zo) {
  // h * g and (d * d) * d are held in extended precision, so sharing them changes no bit.
  const ld hg = (ld)h * (ld)g;
  const bodies t{x, y, z, m, ra, vx, vy, vz, vx, vy, vz};
  rowbuf& w = mainrow;
  // hit: the first slot above a that overlaps a in the formed row, or r + 1.
  int hit = a0 < r ? row(a0, a0 + 1, r + 1, t, w) : 0;
  for (int a = a0; a < r; ++a) {
    if (hit > r) {
      hit = pullnext(a, a + 1, r + 1, t, w, hg);
      continue;
    }
    pull(a, a + 1, hit, t, w, hg);
    while (hit <= r) {
      // The merge changes body a and slot hit: the rest of the row is formed again, and so is
      // the next row.
      merge(a, hit, x, y, z, m, ro, ra, vx, vy, vz, r, zo);
      const int b = hit + 1;
      hit = row(a, b, r + 1, t, w);
      pull(a, b, hit, t, w, hg);
    }
    if (a + 1 < r) hit = row(a + 1, a + 2, r + 1, t, w);
  }
  drift(x, y, z, vx, vy, vz, r, h);
}

void serialstep(double* x, double* y, double* z, double* m, double* ro, double* ra,
                double* vx, double* vy, double* vz, int& r, double h, double g, float& zo) {
  serialfrom(0, x, y, z, m, ro, ra, vx, vy, vz, r, h, g, zo);
}

void plainstep(double* x, double* y, double* z, double* m, double* ro, double* ra,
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
    double avx = vx[a], avy = vy[a], avz = vz[a];
    for (int b = a + 1; b <= r; ++b, ++p)
      exchange(mahg, hg, avx, avy, avz, b, dx[p], dy[p], dz[p], d[p], t);
    vx[a] = avx, vy[a] = avy, vz[a] = avz;
  }
  drift(x, y, z, vx, vy, vz, r, h);
  return true;
}

}  // namespace
