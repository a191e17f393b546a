// What the screen (screen.cpp) offers the rest of the platform layer: the frames and events
// of the active adapter, and its undo and redo from a signal handler.
#pragma once

// From the key poll, now and then: shows a frame when one is due and lets the adapter handle
// its events.
void screentick(double now);
// Async-signal-safe, from a signal handler: undo what the active adapter did to the terminal
// (and erase the progress line), and redo it.
void emergencystop();
void emergencyresume();
// Shows the figures in the active screen's title: false when it has none.
bool activetitle(const char* text);
// The active screen shows no picture (the memory screen).
bool showsnothing();
