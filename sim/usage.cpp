/*
 * Answers a command line that consists of one request for the usage text or the version. The
 * option is compared with the known spellings, the matching text goes to standard output and the
 * result is true; any other command line prints nothing and gives false. The exit status is left
 * to the caller.
 */
#include "sim/usage.h"

#include <cstdio>
#include <cstring>

#ifndef ORVANT_VERSION
// Used when the build defines no version. A definition from the build has to be a quoted string as
// well, since it is printed through %s.
#define ORVANT_VERSION "unknown"
#endif

namespace {

// The adjacent literals join into one string, so each line carries its own line end. It is printed
// without formatting: a percent sign in it needs no doubling.
const char* const help =
    "Usage: orvant-c STATEFILE PROJ [OUTFILE [TEXT]]    orvant-c --help | --version\n"
    "Runs the bodies of STATEFILE under mutual gravity, draws their trails, writes\n"
    "the end state to OUTFILE and prints the end report on standard output.\n"
    "  STATEFILE  state file to load (format: man orvant-state; orvant-gen makes it)\n"
    "  PROJ       two letters of x, y, z: the coordinate across, then up (xy, zy)\n"
    "  OUTFILE    file for the end state, checked before the first pass; it loads\n"
    "             again to go on (after the end of its run: with orvant-gen extend)\n"
    "  TEXT       free text repeated after the end report\n"
    "Keys, one handled per step, never waited for:\n"
    "  +  halve the zoom (metres per pixel) and clear the screen\n"
    "  -  double the zoom and clear the screen\n"
    "  e  end the run after this step; so do Ctrl-C, SIGTERM and SIGHUP, and one\n"
    "     more after half a second ends the program at once\n"
    "  x  or any other key: switch between the trails and the text status screen\n"
    "Screens, the first that can start: window (SDL2 with DISPLAY or WAYLAND_DISPLAY;\n"
    "text mode in the same window), terminal (braille cells on the alternate screen\n"
    "of standard output's terminal, else the controlling one; not for TERM dumb or\n"
    "unset), memory (nothing shown). Keys: the window's, the terminal's, or stdin.\n"
    "Environment:\n"
    "  ORVANT_DISPLAY=window|terminal|memory  that screen only (1 if it cannot start)\n"
    "  ORVANT_SNAPSHOT=FILE.png  write the trails to FILE.png when the screen closes\n"
    "  ORVANT_THREADS=N   threads of the gravity step, N >= 1 (default: tuned to it)\n"
    "  ORVANT_HOLD=0      no final picture held;  ORVANT_PROGRESS=0  no progress line\n"
    "  ORVANT_PACE=N      at most N steps per second (default: as fast as it can)\n"
    "  ORVANT_EXACT=1     exact digits in the end state: a resumed run is bit for bit\n"
    "  ORVANT_LOG=FILE    CSV log of the conserved sums (ORVANT_LOG_EVERY=N passes)\n"
    "  ORVANT_MOVIE=F.gif animated GIF of the screen (ORVANT_MOVIE_EVERY=N passes)\n"
    "Exit status: 0 done, saved if asked; 1 a file could not be read or written, the\n"
    "state file was refused, or no screen; 2 the command line or a setting refused.\n"
    "Manual pages: orvant-c(1), orvant-gen(1), and orvant-state(5) for the format.\n";

}  // namespace

bool helped(int argc, char** argv) {
  // argc counts the program name, so 2 means exactly one argument. For --help followed by another
  // word argc is 3 and the result is false.
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(help, stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("orvant-c %s\n", ORVANT_VERSION);
    return true;
  }
  // A lone STATEFILE without PROJ gets here, and so does -H, as the comparisons heed case.
  return false;
}
