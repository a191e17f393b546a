// The graphics view: the bodies' trails on the 640 x 480 screen.
#pragma once

// Enters graphics mode with a blank screen. Returns 0, or 1 after printing why it could not.
int opengraph();

// Blanks the screen while graphics mode is on.
void cls();
