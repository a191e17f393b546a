// The terminal's alternate screen, drawn in braille cells: on standard output when it is a
// terminal, else on the controlling terminal (/dev/tty), so that the program's text may go to
// a pipe or a file while the picture stays before the user. Only from the terminal's
// foreground: a run in the background draws nothing until it is brought back.
//
// Each cell holds 2 x 4 dots; one dot stands for an s x s block of screen pixels, with the whole
// s chosen so that the picture fits the terminal, and the picture is centred. A dot is set when
// any pixel of its block is set; a cell takes the colour of the highest colour number among its
// pixels. Only the cells that differ from the last frame are written. The last row of the
// terminal is kept for the run's figures (and, while the last picture is held, the line that
// says so).

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/adapter.h"
#include "display/console.h"
#include "display/palette.h"
#include "io/writeall.h"

namespace display {

using namespace io;

namespace {

// With one pixel per dot the picture needs 320 x 120 cells; a bigger terminal only adds margin.
constexpr int max_cols = scrw / 2;
constexpr int max_rows = scrh / 4;

// Resets the colours, shows the cursor and brings back the normal screen; the emergency form
// first cancels (CAN) a sequence that a signal may have cut in half.
constexpr char enter[] = "\033[?1049h\033[?25l";  // the alternate screen, no cursor
constexpr char leave[] = "\033[0m\033[?25h\033[?1049l";
constexpr char leavenow[] = "\030\033[0m\033[?25h\033[?1049l";

int cols = 80, rows = 24;  // the terminal's size
int pcols = 0, prows = 0;  // the picture's size in cells
int left = 0, top = 0;     // the picture's first cell, 0-based

// Where each pixel column and row falls: cell and dot within the cell.
uint16_t cellx[scrw];
uint8_t rightdot[scrw];  // 1 for the right column of dots
uint8_t celly[scrh];
uint8_t dotrow[scrh];
constexpr uint8_t dotbit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// Foreground codes of colours 0 to 15.
constexpr int sgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

// The frame as shown (dots and colour; no dots is a space) and the one being built.
uint8_t shownbits[max_rows][max_cols];
uint8_t showncolour[max_rows][max_cols];
uint8_t bits[max_rows][max_cols];
uint16_t highest[max_rows][max_cols];

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t away = 0;  // in the background: the normal screen is the shell's
bool fresh = true;  // the terminal was cleared: everything must be drawn
bool lost = false;  // output failed: what the terminal shows is unknown
struct sigaction oldwinch;

// Where the picture goes: standard output, or the controlling terminal opened for it.
FILE* term = nullptr;
volatile sig_atomic_t termfd = -1;

// The line below the picture while the run holds its last picture, or null.
const char* note = nullptr;
// The run's figures on the last row, and whether they changed since drawn.
char figline[200] = "";
bool new_figures = false;

// Output, gathered and handed to the terminal in large pieces.
char out[1 << 16];
size_t used = 0;

void flush_out() {
  if (used > 0) std::fwrite(out, 1, used, term);
  used = 0;
}

// Async-signal-safe.
bool foreground() { return display::foreground(termfd); }

void raw_write(const char* s, size_t n) { writeall(termfd, s, n); }

void put(const char* s, size_t n) {
  if (used + n > sizeof out) flush_out();
  std::memcpy(out + used, s, n);
  used += n;
}

char* decimal(char* p, int v) {
  char d[12];
  int n = 0;
  do {
    d[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) *p++ = d[--n];
  return p;
}

void on_winch(int) { resized = 1; }

// Reads the size and lays the picture out on it.
void measure() {
  winsize ws = {};
  if (ioctl(termfd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  } else {
    cols = 80;
    rows = 24;
  }
  const int prow = rows > 1 ? rows - 1 : rows;  // the rows above the figures
  int s = std::max({1, (scrw + 2 * cols - 1) / (2 * cols), (scrh + 4 * prow - 1) / (4 * prow)});
  pcols = (scrw + 2 * s - 1) / (2 * s);
  prows = (scrh + 4 * s - 1) / (4 * s);
  left = (cols - pcols) / 2;
  top = (prow - prows) / 2;
  for (int x = 0; x < scrw; ++x) {
    cellx[x] = (uint16_t)(x / (2 * s));
    rightdot[x] = (uint8_t)((x / s) & 1);
  }
  for (int y = 0; y < scrh; ++y) {
    celly[y] = (uint8_t)(y / (4 * s));
    dotrow[y] = (uint8_t)((y / s) & 3);
  }
}

// Blanks the terminal; the frame shown is then all spaces.
void blank() {
  static const char seq[] = "\033[0m\033[H\033[2J";
  put(seq, sizeof seq - 1);
  std::memset(shownbits, 0, sizeof shownbits);
  std::memset(showncolour, 0, sizeof showncolour);
  fresh = true;
}

void build(const screen_buffer& screen) {
  for (int i = 0; i < prows; ++i) {
    std::memset(bits[i], 0, pcols);
    std::memset(highest[i], 0, pcols * sizeof highest[i][0]);
  }
  for (int y = 0; y < scrh; ++y) {
    const uint16_t* row = screen[y];
    uint8_t* b = bits[celly[y]];
    uint16_t* h = highest[celly[y]];
    const uint8_t* bit = dotbit[dotrow[y]];
    // Most of the screen is background: test four pixels at a time.
    for (int x = 0; x < scrw; x += 4) {
      uint64_t four;
      std::memcpy(&four, row + x, sizeof four);
      if (four == 0) continue;
      for (int k = x; k < x + 4; ++k) {
        uint16_t v = row[k];
        int j = cellx[k];
        b[j] |= v != 0 ? bit[rightdot[k]] : 0;
        h[j] = std::max(h[j], v);
      }
    }
  }
}

// Writes the cells that differ from the frame shown.
void emit() {
  int atrow = -1, atcol = -1;  // where the cursor stands, when known
  int colour = -1;             // the colour set, when known
  for (int i = 0; i < prows; ++i) {
    for (int j = 0; j < pcols; ++j) {
      uint8_t b = bits[i][j];
      uint8_t c = b != 0 ? (uint8_t)colour_of(highest[i][j]) : 0;
      if (b == shownbits[i][j] && c == showncolour[i][j]) continue;
      shownbits[i][j] = b;
      showncolour[i][j] = c;
      char seq[32];
      char* p = seq;
      int r = top + i + 1, k = left + j + 1;
      if (r != atrow || k != atcol) {
        *p++ = '\033';
        *p++ = '[';
        p = decimal(p, r);
        *p++ = ';';
        p = decimal(p, k);
        *p++ = 'H';
      }
      if (b == 0) {
        *p++ = ' ';
      } else {
        if (c != colour) {
          *p++ = '\033';
          *p++ = '[';
          p = decimal(p, sgr[c]);
          *p++ = 'm';
          colour = c;
        }
        // U+2800 + b in UTF-8.
        *p++ = (char)0xE2;
        *p++ = (char)(0xA0 | (b >> 6));
        *p++ = (char)(0x80 | (b & 0x3F));
      }
      put(seq, (size_t)(p - seq));
      atrow = r;
      atcol = k + 1;
    }
  }
}

// The line of `note` on the last row, in reverse video, centred over the picture: drawn after
// a whole frame, and the picture does not change while it shows.
void put_note() {
  if (note == nullptr) return;
  char seq[300];
  int n = (int)std::strlen(note);
  if (n > cols) n = cols;
  if (n > 200) n = 200;
  int at = (cols - n) / 2 + 1;
  int len = std::snprintf(seq, sizeof seq, "\033[%d;1H\033[0m\033[2K\033[%d;%dH\033[0;7m%.*s\033[0m",
                          rows, rows, at, n, note);
  put(seq, (size_t)len);
}

// The figures on the last row, left-aligned, the rest of the row blank.
void put_figures() {
  new_figures = false;
  if (note != nullptr || rows < 2) return;
  char seq[300];
  int n = (int)std::strlen(figline);
  if (n > cols - 1) n = cols - 1;
  int len = std::snprintf(seq, sizeof seq, "\033[%d;1H\033[0m%.*s\033[K", rows, n, figline);
  put(seq, (size_t)len);
}

// Standard output when it is a terminal, else the controlling terminal in the foreground.
int open_term() {
  const char* t = std::getenv("TERM");
  if (t == nullptr || *t == '\0' || std::strcmp(t, "dumb") == 0)
    return fail_why(grnodisplay, "the terminal cannot draw the picture (TERM is unset or dumb)");
  if (isatty(STDOUT_FILENO)) {
    term = stdout;
    termfd = STDOUT_FILENO;
  } else {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      return fail_why(grnodisplay,
                     "standard output is not a terminal and there is no controlling terminal");
    term = fdopen(fd, "w");
    if (term == nullptr) {
      close(fd);
      return fail_why(grnodisplay, "the controlling terminal cannot be written");
    }
    termfd = fd;
  }
  if (!foreground()) {
    if (term != stdout) std::fclose(term);
    term = nullptr;
    termfd = -1;
    return fail_why(grnodisplay, "the run is in the background of its terminal");
  }
  return grok;
}

int term_start() {
  int opened = open_term();
  if (opened != grok) return opened;
  guard_terminal();
  note = nullptr;
  figline[0] = '\0';
  new_figures = false;
  away = 0;
  struct sigaction sa = {};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &oldwinch);
  resized = 0;
  lost = false;
  put(enter, sizeof enter - 1);
  blank();
  measure();
  flush_out();
  std::fflush(term);
  return grok;
}

void term_stop() {
  if (!away) std::fwrite(leave, 1, sizeof leave - 1, term);
  std::fflush(term);
  sigaction(SIGWINCH, &oldwinch, nullptr);
  if (term != stdout) std::fclose(term);
  term = nullptr;
  termfd = -1;
}

void term_show(const screen_buffer& screen, bool changed) {
  if (!away && !foreground()) {
    // Sent to the background without Ctrl-Z (a stop signal, then bg): the normal screen is
    // the shell's again.
    raw_write(leave, sizeof leave - 1);
    away = 1;
  }
  if (away) {
    // Back in the foreground: the alternate screen again.
    if (!foreground()) return;
      put(enter, sizeof enter - 1);
    away = 0;
    resized = 1;
  }
  if (resized) {
    resized = 0;
    measure();
    blank();
  } else if (lost) {
    blank();
  }
  lost = false;
  if (!changed && !fresh && !new_figures) return;
  if (changed || fresh) {
    build(screen);
    emit();
  }
  if (fresh || new_figures) put_figures();
  if (fresh) put_note();
  fresh = false;
  flush_out();
  if (std::fflush(term) != 0) {
    std::clearerr(term);
    lost = true;
  }
}

// The run's figures, drawn on the last row at the next frame.
void term_title(const char* text) {
  std::snprintf(figline, sizeof figline, "%s", text);
  new_figures = true;
}

// The run has ended: the line under the picture, and all of it drawn again.
void term_ended() {
  note = " The run has ended: press any key to close the picture. ";
  resized = 1;
}

// The normal screen back at once (an immediate end, a stop); it is the shell's until the run
// goes on in the foreground.
void term_emergency() {
  if (termfd >= 0 && !away) {
    raw_write(leavenow, sizeof leavenow - 1);
    away = 1;
  }
}

// Going on after a stop (any stop, SIGSTOP too, whose screen was not given back): in the
// foreground, the alternate screen again and the next frame drawn whole; in the background,
// once the run is brought back (a screen still shown is given back at the next frame).
void term_resume() {
  if (termfd < 0 || !foreground()) return;
  raw_write(enter, sizeof enter - 1);
  away = 0;
  resized = 1;
}

}  // namespace

const adapter terminal_adapter = {.name = "terminal",
                                   .start = term_start,
                                   .stop = term_stop,
                                   .show = term_show,
                                   .interval = 33,
                                   .emergency = term_emergency,
                                   .resume = term_resume,
                                   .title = term_title,
                                   .ended = term_ended};

}  // namespace display
