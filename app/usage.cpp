/*
 * Answers a lone help or version request before the run begins. The driver calls helped() ahead of
 * its banner, argument checks and settings, so a bad ORVANT_ value cannot get in the way and the
 * answer stands alone on standard output. On true the driver returns at once, with status 0 unless
 * that output was lost.
 */
#include "app/usage.h"

#include <cstdio>
#include <cstring>

#include "io/version.h"

namespace app {

using namespace io;

namespace {

// One literal joined from many, so each line carries its own newline. The limits and bracketed
// defaults are typed by hand and have to follow the settings: 1 to 64 threads is max_threads, and
// [1] for ORVANT_HOLD is hold = true.
const char* const help =
    "Usage: orvant-c STATEFILE PROJ [OUTFILE [TEXT]]    orvant-c --help | --version\n"
    "Runs STATEFILE's bodies under mutual gravity, draws trails, saves, reports.\n"
    "  STATEFILE  state file to load (format: man orvant-state; orvant-gen makes it)\n"
    "  PROJ       the projection, two letters only: x, y or z across, then up (xy)\n"
    "  OUTFILE    file for the end state; it loads again to go on (orvant-gen extend)\n"
    "  TEXT       free text repeated after the end report\n"
    "Keys (the window's, the terminal's or standard input's), one a step, no wait:\n"
    "  +  halve the zoom (metres per pixel) and clear the screen\n"
    "  -  double the zoom and clear the screen\n"
    "  e  end the run after this step, as do Ctrl-C, SIGTERM, SIGHUP (twice: at once)\n"
    "  x  or any other key: switch between the trails and the text status screen\n"
    "Screens, the first to start: window (SDL2), terminal (braille), memory (none).\n"
    "Environment [default] (a bad value: status 2; an unknown ORVANT_ name: warned):\n"
    "  ORVANT_DISPLAY=window|terminal|memory  that screen only [the first to start]\n"
    "  ORVANT_SNAPSHOT=FILE.png  the trails written to FILE.png as the screen closes\n"
    "  ORVANT_THREADS=N  1 to 64 threads [tuned, starting at 1 per 14 bodies]\n"
    "  ORVANT_HOLD=0|1   final picture held [1];  ORVANT_PROGRESS=0|1  progress [1]\n"
    "  ORVANT_PACE=N     at most N passes per second [as fast as it can]\n"
    "  ORVANT_EXACT=0|1  exact digits in the end state: a resumed run bit for bit [0]\n"
    "  ORVANT_LOG=FILE   CSV log of the conserved sums (ORVANT_LOG_EVERY=N passes)\n"
    "  ORVANT_TRACK=FILE  CSV of every body's state (ORVANT_TRACK_EVERY=N passes)\n"
    "    spaced: log ~2000 rows, 33+ apart from 100 bodies; track ~1000, <=50000 rows\n"
    "  ORVANT_MOVIE=F.gif  animated GIF of the screen (ORVANT_MOVIE_EVERY=N passes)\n"
    "  ORVANT_SCHEME=kick-drift|leapfrog  the scheme [kick-drift]: all pulls, then\n"
    "    all move; symplectic, 1st order (dE/E 1.3e-4 on the eight; leapfrog: 3e-7)\n"
    "  ORVANT_SOFTENING=M  pull at sqrt(d^2 + M^2) [0];  ORVANT_MERGE=0|1  merges [1]\n"
    "    (0 needs M > 0); a resumed run must be given these three again\n"
    "Exit status: 0 done, saved if asked; 1 a file could not be read or written, the\n"
    "state refused, no screen or memory, output lost; 2 a refused line or setting.\n"
    "Manual pages: orvant-c(1), orvant-gen(1), and orvant-state(5) for the format.\n";

}  // namespace

bool helped(int argc, char** argv) {
  // With argc 1 there is no argument to compare. With "orvant-c --help xy" argc is 3, so --help is
  // taken as the state file's name.
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(help, stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("orvant-c %s\n", version);
    return true;
  }
  // Any other lone argument goes back to the driver, which refuses it as wrong syntax because argc
  // is below 3.
  return false;
}

}  // namespace app
