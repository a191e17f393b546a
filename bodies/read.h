// The state file's reader: three run parameters (zoom, run length, time step), then one record
// of eight numbers per body, into a state. It prints nothing: a refusal comes back as a failure
// whose texts the program prints.
#pragma once

#include <unistd.h>

#include <cstdio>

#include "bodies/state.h"
#include "io/failure.h"

namespace bodies {

using namespace io;

// Reads the state file `name` into `st`: its zoom, run length and step, the eight stored
// columns from slot 0 up with each radius derived, and r, the last slot read (-1 for no
// bodies). The elapsed time and the gravitational constant are left as they are. Returns an
// empty failure, or why the file is refused (r is then -1): `out` is the text for standard
// output, "\n gd=NULL\n unable to open file NAME\n" or "\n MESSAGE\n", `message` the line for
// standard error, and `file`, `record`, `line` and `field` where the refusal points. A name in
// `out` is shown as it may reach the descriptor `outfd` that it is printed on.
failure getdat(const char* name, state& st, int outfd = STDOUT_FILENO);

// The same from a stream already open; `name` is only shown in messages.
failure load_state(FILE* f, const char* name, state& st);

}  // namespace bodies
