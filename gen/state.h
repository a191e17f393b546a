// A state file as orvant-gen's tools read and write it: loaded through the simulator's reader,
// written through its writer to a file or standard output, and the totals that info and
// compare print. Nothing here prints: a failure comes back, for orvant-gen's main to say on
// standard error.
#pragma once

#include <cstdio>
#include <string>

#include "bodies/state.h"
#include "bodies/table.h"
#include "io/failure.h"

namespace gen {

using namespace bodies;
using namespace io;


// Reads the state file `name` ("-": standard input) into `st` with the simulator's reader. An
// empty failure, or the reader's refusal, its texts for standard error.
failure load(const char* name, state& st);
// The same from a stream already open; `name` is only shown in messages.
failure load(FILE* f, const char* name, state& st);

// The name an input is shown by: "(standard input)" for "-", else the file's name escaped as
// ::shownname escapes it (which takes "-" for a file of that name).
std::string shown_input(const char* name);

// Writes `st` with the run length still to go after its elapsed time s to `out` (nullptr
// or "-": standard output), a file being replaced only once the new one is whole; with
// `exact`, in the exact digits of its values. An empty failure, or why not.
failure write(const char* out, const state& st, bool exact);

// Two bodies as the generator's totals see them: their distance, and their pair's potential
// energy -G ma mb / d with the simulator's G (0 where the two coincide), in extended
// precision, where no state that loads overflows; with the state's softening eps,
// -G ma mb / sqrt(d * d + eps * eps).
struct pair_term {
  long double distance = 0, energy = 0;
};
pair_term pair_between(const state& st, int a, int b);

// The sums over every body, carried in extended precision from the doubles of the state: finite
// for every state that loads, as the log's.
struct totals {
  long double mass = 0;
  long double centre[3] = {0, 0, 0};    // of mass, metres
  long double momentum[3] = {0, 0, 0};  // kg m/s
  long double absmomentum = 0;          // sum of every body's |m v|: the scale of the momentum
  long double kinetic = 0, potential = 0;  // J; each pair once, with the simulator's G
  long double angular[3] = {0, 0, 0};   // about the origin, kg m^2/s
  long double absangular = 0;           // sum of every body's |m r x v|
};
totals sums(const state& st);

}  // namespace gen
