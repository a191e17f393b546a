// orvant-c STATEFILE PROJ [OUTFILE [TEXT]]: runs the bodies of STATEFILE under mutual gravity,
// draws their trails, and writes the end state to OUTFILE with a report on standard output.
#include "app/driver.h"
#include "io/say.h"

using namespace io;

// A failed allocation is never an abort: before the first pass it refuses the run (the save's
// room is reserved by then, and the save itself takes a failure as a failed save).
int main(int argc, char** argv) { return with_memory(app::run_program, argc, argv, 1); }
