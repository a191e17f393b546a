// One time step: every pair of bodies exchanges gravity or merges, then every body drifts.
#pragma once

// Advances the table by h seconds. Merges lower r; each merge shows on the status screen.
void gravity(double* x, double* y, double* z, double* m, double* ro, double* ra, double* vx,
             double* vy, double* vz, int& r, double h, double g, float& zo);

// The same step on the calling thread alone.
void serialstep(double* x, double* y, double* z, double* m, double* ro, double* ra,
                double* vx, double* vy, double* vz, int& r, double h, double g, float& zo);

// The same step in its plain form: h * g once per step and (d * d) * d once per pair, held in
// extended precision, pairs one after another. The fastest for the smallest tables.
void plainstep(double* x, double* y, double* z, double* m, double* ro, double* ra,
               double* vx, double* vy, double* vz, int& r, double h, double g, float& zo);

// The pair loop spread over threads, for a pass in which no two bodies overlap: each body's
// pulls in the order of the pair loop, so with the same bits. Returns false, with the table
// untouched, when a pair overlaps.
bool spreadstep(double* x, double* y, double* z, double* m, double* ra, double* vx,
                double* vy, double* vz, int r, double h, double g, int threads);

// The same by each body's chain of pulls, made on one thread, the bodies handed out to the
// threads in chunks.
bool chainstep(double* x, double* y, double* z, double* m, double* ra, double* vx, double* vy,
               double* vz, int r, double h, double g, int threads);

// Which way a pass on threads is spread: by the rule measured into the tuner (`rulescheme`),
// always by the wavefront of tiles, or always by each body's chains. For the tests and the
// benchmarks; every way gives the same bits.
enum spreadscheme { rulescheme, wavefrontscheme, chainscheme };
void setscheme(spreadscheme s);

// At the start of a run: the threads asked for (ORVANT_THREADS, 0 for the default), and the
// pool begun, so that its threads are ready by the first pass.
void startthreads(int threads);

// Threads the step uses at most: ORVANT_THREADS, or every core. Unless a number is set, a pass
// takes as many of the cores as are fastest for its number of bodies. Setting 0 goes back to
// the default; 1 keeps every pass on the calling thread.
int threadlimit();
void setthreads(int n);
