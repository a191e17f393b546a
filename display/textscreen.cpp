// The text console that text mode prints to: clrscr and cprint print to standard output and
// keep the 80 x 25 cells that the window shows while the status screen is on.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "display/platform.h"
#include "display/textscreen.h"

namespace display {

namespace {

text_screen console;

int text_row = 0, textcol = 0;  // where the console's next character goes

}  // namespace

const text_screen& text_cells() { return console; }

void text_shown(bool shown) { console.changed = !shown; }

void clrscr() {
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\033[H\033[2J", stdout);
    std::fflush(stdout);
  }
  std::memset(console.cell, ' ', sizeof console.cell);
  text_row = textcol = 0;
  console.changed = true;
}

void cprint(const char* text) {
  std::fputs(text, stdout);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n' || textcol == text_cols) {
      textcol = 0;
      if (++text_row == text_rows) {
        std::memmove(console.cell[0], console.cell[1], sizeof console.cell - text_cols);
        std::memset(console.cell[text_rows - 1], ' ', text_cols);
        text_row = text_rows - 1;
      }
      if (*p == '\n') continue;
    }
    if (*p == '\r') {
      textcol = 0;
      continue;
    }
    console.cell[text_row][textcol++] = (unsigned char)*p;
  }
  console.changed = true;
}

}  // namespace display
