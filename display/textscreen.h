// The text console: what the program prints in text mode since the last clear (cprint,
// clrscr), as 80 x 25 cells; lines past the last row scroll it up. The window shows it while
// the status screen is on.
#pragma once

namespace display {


constexpr int text_cols = 80;
constexpr int text_rows = 25;
struct text_screen {
  unsigned char cell[text_rows][text_cols];  // a blank is ' '
  bool changed;                            // written since the screen last showed it
};
// The cells as printed, and the window's note that it has shown them.
const text_screen& text_cells();
void text_shown(bool shown);

}  // namespace display
