// The user's wishes, carried between the key handler, the view and the run driver.
#pragma once

extern int plot;  // 1 while graphics mode is on, 0 while the text status screen shows
extern int ex;    // set to 1 by the end key; the run ends after that pass
