// Internal to the step: how many threads a pass takes. Nothing outside sim/ includes it.
#pragma once

namespace sim {


// Threads asked for (ORVANT_THREADS or set_threads), 0 for the default.
int asked_threads();

// The cores there are, 1 to max_threads.
int cores();

// The default number of threads for the next pass of n bodies, and the time that pass took on
// `threads` threads, per pair, from which the number is chosen.
int tuned_threads(int n);
void tuned_took(int threads, double perpair);

// The most threads a pass of n bodies can keep busy by the wavefront of tiles: as many as the
// widest wavefront of its blocks on many threads, and no more than there are cores
// (spread.cpp).
int most_threads(int n);

// Whether a pass of n bodies on `threads` threads is faster by each body's chain of pulls than
// by the wavefront of tiles.
bool chains_faster(int n, int threads);

}  // namespace sim
