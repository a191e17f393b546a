// The text console that text mode prints to: clrscr and cprint print to standard output and
// keep the 80 x 25 cells that the window shows while the status screen is on.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "display/platform.h"
#include "display/textscreen.h"

namespace display {


namespace {

text_screen cells;  // what text mode printed since the last clear

int text_row = 0, text_col = 0;  // where the console's next character goes

}  // namespace

const text_screen& text_cells() { return cells; }

void text_shown(bool shown) { cells.changed = !shown; }

void clrscr() {
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\033[H\033[2J", stdout);
    std::fflush(stdout);
  }
  std::memset(cells.cell, ' ', sizeof cells.cell);
  text_row = text_col = 0;
  cells.changed = true;
}

void cprint(const char* text) {
  std::fputs(text, stdout);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n' || text_col == text_cols) {
      text_col = 0;
      if (++text_row == text_rows) {
        std::memmove(cells.cell[0], cells.cell[1], sizeof cells.cell - text_cols);
        std::memset(cells.cell[text_rows - 1], ' ', text_cols);
        text_row = text_rows - 1;
      }
      if (*p == '\n') continue;
    }
    if (*p == '\r') {
      text_col = 0;
      continue;
    }
    cells.cell[text_row][text_col++] = (unsigned char)*p;
  }
  cells.changed = true;
}

}  // namespace display
