#include "sim/usage.h"

#include <cstdio>
#include <cstring>

#ifndef ORVANT_VERSION
#define ORVANT_VERSION "unknown"
#endif

namespace {

const char* const help =
    "Usage: orvant-c STATEFILE PROJ [OUTFILE [TEXT]]    orvant-c --help | --version\n"
    "Runs the bodies of STATEFILE under mutual gravity, draws their trails, writes\n"
    "the end state to OUTFILE and prints the end report on standard output.\n"
    "  STATEFILE  state file to load (format: man orvant-state; orvant-gen makes it)\n"
    "  PROJ       two letters of x, y, z: the coordinate across, then up (xy, zy)\n"
    "  OUTFILE    file for the end state, replaced once complete; it loads again to\n"
    "             go on (a run that reached its end goes on after orvant-gen extend)\n"
    "  TEXT       free text repeated after the end report\n"
    "Keys, one handled per step, never waited for:\n"
    "  +  halve the zoom (metres per pixel) and clear the screen\n"
    "  -  double the zoom and clear the screen\n"
    "  e  end the run after this step (so do Ctrl-C, SIGTERM, SIGHUP; twice: at once)\n"
    "  x  or any other key: switch between the trails and the text status screen\n"
    "Screens, the first that can start: window (SDL2, when DISPLAY or WAYLAND_DISPLAY\n"
    "reaches a display server; text mode shows in the same window), terminal (the\n"
    "alternate screen in braille cells, on standard output's terminal, else on the\n"
    "controlling one; not when TERM is dumb or unset), memory (nothing shown). Keys\n"
    "come from the window or the terminal, else from standard input, a byte a step.\n"
    "Environment:\n"
    "  ORVANT_DISPLAY=window|terminal|memory  that screen only (1 if it cannot start)\n"
    "  ORVANT_SNAPSHOT=FILE.png  write the trails to FILE.png when the screen closes\n"
    "  ORVANT_THREADS=N   threads of the gravity step, N >= 1 (default: every core)\n"
    "  ORVANT_HOLD=0      no final picture held;  ORVANT_PROGRESS=0  no progress line\n"
    "  ORVANT_PACE=N      at most N steps per second (default: as fast as it can)\n"
    "  ORVANT_LOG=FILE    CSV log of the conserved sums (ORVANT_LOG_EVERY=N passes)\n"
    "  ORVANT_MOVIE=F.gif animated GIF of the screen (ORVANT_MOVIE_EVERY=N passes)\n"
    "Exit status: 0 done, the end state saved if asked; 1 a file not read or written,\n"
    "the state file refused, no screen; 2 the command line or a setting refused.\n"
    "Manual pages: orvant-c(1), orvant-gen(1), and orvant-state(5) for the format.\n";

}  // namespace

bool helped(int argc, char** argv) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(help, stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("orvant-c %s\n", ORVANT_VERSION);
    return true;
  }
  return false;
}
