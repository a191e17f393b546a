// Internal to the step: how many threads a pass takes. Nothing outside sim/ includes it.
#pragma once

// Threads asked for (ORVANT_THREADS or setthreads), 0 for the default.
int askedthreads();

// The cores there are, 1 to maxthreads.
int cores();

// The default number of threads for the next pass of n bodies, and the time that pass took on
// `threads` threads, per pair, from which the number is chosen.
int tunedthreads(int n);
void tunedtook(int threads, double perpair);

// The most threads a pass of n bodies can keep busy by the wavefront of tiles: as many as the
// widest wavefront of its blocks on many threads, and no more than there are cores
// (spread.cpp).
int mostthreads(int n);

// Whether a pass of n bodies on `threads` threads is faster by each body's chain of pulls than
// by the wavefront of tiles.
bool chainsfaster(int n, int threads);
