// The fixed pool of threads that the threaded passes run on. The calling thread takes part as
// worker 0; the others are made once and kept until the program ends. Knows nothing of bodies.
#pragma once

namespace sim {


constexpr int max_threads = 64;

// Begins making workers for up to n threads (the caller counted) in the background, so that
// they are made and running by the first pass. Does nothing if the pool is begun already.
void pool_start(int n);

// Makes workers for up to n threads where there are fewer, and returns how many threads there
// are, at most n and at least 1: fewer when the system refuses a thread (a limit on processes
// or on memory), and then none is asked for again.
int pool_threads(int n);

// Runs job(0) .. job(k - 1) at once, k = pool_threads(n), job(0) on the calling thread, and
// returns k when all are done.
int pool_run(int n, void (*job)(int));

// The same, but returns as soon as job(0) returns, without waiting for the other workers: for
// a job that hands out its own items and whose job(0) returns only once every item is done. A
// worker that comes late may then run the job after the pass is over, or in the next pass of
// the same job: the job must take nothing of a pass that is not its own.
int pool_go(int n, void (*job)(int));

// The caller will not start a pass for a while (a paced gap, the hold, the status screen): the
// workers sleep until the next pass instead of spinning.
void pool_rest();

}  // namespace sim
