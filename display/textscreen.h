// The text console: what the program prints in text mode since the last clear (cprint,
// clrscr), as 80 x 25 cells; lines past the last row scroll it up. The window shows it while
// the status screen is on.
#pragma once

namespace display {

constexpr int textcols = 80;
constexpr int textrows = 25;
struct textscreen {
  unsigned char cell[textrows][textcols];  // a blank is ' '
  bool changed;                            // written since the screen last showed it
};
// The cells as printed, and the window's note that it has shown them.
const textscreen& text_cells();
void text_shown(bool shown);

}  // namespace display
