// The pulls of the pair loop: every pair of bodies exchanges gravity, in the loop's order, or
// merges; and the drift. The pieces a scheme is made of; every form gives the same bits.
#pragma once

#include "bodies/state.h"
#include "sim/scheme.h"

namespace sim {

using namespace bodies;

// The pulls of every pair (a, b), a < b, in the pair loop's order, added to both bodies'
// velocities, each overlapping pair merged where the loop meets it (the listener hears of each
// merge); with `then_drift`, every body then moves by its velocity over h. Chooses among the
// forms below by the number of bodies and threads; the wavefront of tiles drifts each row
// block as soon as its pulls are done, which is why the drift is asked for here.
void pair_loop(state& st, step_listener& on, bool then_drift);

// Every body moves by its velocity over h: x += vx h, each coordinate rounded as it is stored.
void drift(state& st);

// The forms, for the tests and the benchmarks.
// On the calling thread alone, each row formed ahead of its divisions.
void serial_pass(state& st, step_listener& on, bool then_drift);
// The plain form: h * g once per step and (d * d) * d once per pair, held in extended
// precision, pairs one after another. The fastest for the smallest tables.
void plain_pass(state& st, step_listener& on, bool then_drift);
// The pair loop spread over threads by the wavefront of tiles, for a pass in which no two
// bodies overlap, with the drift: each body's pulls in the order of the pair loop, so with the
// same bits. Returns false, with the state untouched, when a pair overlaps.
bool spread_pass(state& st, int threads);
// The same by each body's chain of pulls, made on one thread, the bodies handed out to the
// threads in chunks.
bool chain_pass(state& st, int threads);

// Which way a pass on threads is spread: by the rule measured into the tuner (`by_rule`),
// always by the wavefront of tiles, or always by each body's chains. For the tests and the
// benchmarks; every way gives the same bits.
enum class spread_form { by_rule, wavefront, chains };
void set_spread_form(spread_form f);

// At the start of a run: the threads asked for (0 for the default), the tuner reset, and the
// pool begun, so that its threads are ready by the first pass.
void start_threads(int threads);

// Threads the step uses at most: the number asked for, or every core. Unless a number is set,
// a pass takes as many of the cores as are fastest for its number of bodies. Setting 0 goes
// back to the default; 1 keeps every pass on the calling thread.
int thread_limit();
void set_threads(int n);

}  // namespace sim
