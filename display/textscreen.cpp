// The text console that text mode prints to: clrscr and cprint print to standard output and
// keep the 80 x 25 cells that the window shows while the status screen is on.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "display/platform.h"
#include "display/textscreen.h"

namespace display {

namespace {

textscreen console;

int textrow = 0, textcol = 0;  // where the console's next character goes

}  // namespace

const textscreen& text_cells() { return console; }

void text_shown(bool shown) { console.changed = !shown; }

void clrscr() {
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\033[H\033[2J", stdout);
    std::fflush(stdout);
  }
  std::memset(console.cell, ' ', sizeof console.cell);
  textrow = textcol = 0;
  console.changed = true;
}

void cprint(const char* text) {
  std::fputs(text, stdout);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n' || textcol == textcols) {
      textcol = 0;
      if (++textrow == textrows) {
        std::memmove(console.cell[0], console.cell[1], sizeof console.cell - textcols);
        std::memset(console.cell[textrows - 1], ' ', textcols);
        textrow = textrows - 1;
      }
      if (*p == '\n') continue;
    }
    if (*p == '\r') {
      textcol = 0;
      continue;
    }
    console.cell[textrow][textcol++] = (unsigned char)*p;
  }
  console.changed = true;
}

}  // namespace display
