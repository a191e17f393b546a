// orvant-c --help, -h and --version: what a user needs to start, on one screen.
#pragma once

namespace app {


// When the command line is exactly one of `orvant-c --help`, `-h` or `--version`, prints the
// help or the version line on standard output and returns true; otherwise prints nothing.
bool helped(int argc, char** argv);

}  // namespace app
