// The keyboard commands, and the user's wishes they carry between the parts of the run.
#pragma once

extern int plot;  // 1 while graphics mode is on, 0 while the text status screen shows
extern int ex;    // set to 1 by the end key; the run ends after that pass

// Handles one key: "+" halves the zoom, "-" doubles it, "e" ends the run, anything else
// switches between the graphics view and the status screen. Returns 1 when graphics mode
// could not be entered again (the run is then ended in text mode), else 0.
int hit(int r, char cha, float& zo);
