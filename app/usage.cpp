#include "app/usage.h"

#include <cstdio>
#include <cstring>

#include "io/version.h"

namespace app {

using namespace io;

namespace {

const char* const help =
    "Usage: orvant-c STATEFILE PROJ [OUTFILE [TEXT]]    orvant-c --help | --version\n"
    "Runs the bodies of STATEFILE under mutual gravity, draws their trails, writes\n"
    "the end state to OUTFILE and prints the end report on standard output.\n"
    "  STATEFILE  state file to load (format: man orvant-state; orvant-gen makes it)\n"
    "  PROJ       the projection, two letters only: x, y or z across, then up (xy)\n"
    "  OUTFILE    file for the end state, checked before the first pass; it loads\n"
    "             again to go on (after the end of its run: with orvant-gen extend)\n"
    "  TEXT       free text repeated after the end report\n"
    "Keys (the window's, the terminal's or standard input's), one a step, no wait:\n"
    "  +  halve the zoom (metres per pixel) and clear the screen\n"
    "  -  double the zoom and clear the screen\n"
    "  e  end the run after this step; so do Ctrl-C, SIGTERM and SIGHUP, and one\n"
    "     more after half a second ends the program at once\n"
    "  x  or any other key: switch between the trails and the text status screen\n"
    "Screens, the first to start: window (SDL2; DISPLAY or WAYLAND_DISPLAY), terminal\n"
    "(braille on the alternate screen; not TERM dumb or unset), memory (none shown).\n"
    "Environment [default] (a bad value: status 2; an unknown ORVANT_ name: warned):\n"
    "  ORVANT_DISPLAY=window|terminal|memory  that screen only [the first to start]\n"
    "  ORVANT_SNAPSHOT=FILE.png  the trails written to FILE.png as the screen closes\n"
    "  ORVANT_THREADS=N  1 to 64 threads [tuned, starting at 1 per 14 bodies]\n"
    "  ORVANT_HOLD=0|1   final picture held [1];  ORVANT_PROGRESS=0|1  progress [1]\n"
    "  ORVANT_PACE=N     at most N passes per second [as fast as it can]\n"
    "  ORVANT_EXACT=0|1  exact digits in the end state: a resumed run bit for bit [0]\n"
    "  ORVANT_LOG=FILE   CSV log of the conserved sums (ORVANT_LOG_EVERY=N passes)\n"
    "  ORVANT_MOVIE=F.gif  animated GIF of the screen (ORVANT_MOVIE_EVERY=N passes)\n"
    "  ORVANT_SCHEME=NAME  the step: kick-drift, all pulls then all move [kick-drift]\n"
    "Exit status: 0 done, saved if asked; 1 a file could not be read or written (the\n"
    "end state, a snapshot, the log, the movie), the state file was refused, no\n"
    "screen, too little memory, or output lost; 2 a refused command line or setting.\n"
    "Manual pages: orvant-c(1), orvant-gen(1), and orvant-state(5) for the format.\n";

}  // namespace

bool helped(int argc, char** argv) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(help, stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("orvant-c %s\n", version);
    return true;
  }
  return false;
}

}  // namespace app
