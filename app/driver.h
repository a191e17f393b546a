// The program orvant-c as a function, so that a test can run it twice in one process.
#pragma once

namespace app {


// Runs orvant-c with these arguments and returns its exit status. Each call is a run of its
// own: a fresh state, run record and study.
int run_program(int argc, char** argv);

}  // namespace app
