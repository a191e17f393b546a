// The key source (console.cpp): the buffer of keys that getch hands out, filled from standard
// input and from an adapter's own source (the window), and the signals that end the run or the
// program.
#pragma once

// Keys from an adapter's own source (the window): one byte, or 0 and a code for keys that
// give two. askend() asks for the end of the run as the end key does.
void pushkey(unsigned char c);
void askend();
// Starts the key session once: terminal input in non-canonical mode, signal handlers, and the
// restoring of both at exit.
void keysession();
// Once the terminal is in use (its modes, its screen): the signals that end the program give it
// back first.
void guardterminal();
// Whether a user types the keys (not a key script) and no end was asked for: for the window,
// standard input is neither a pipe nor a file; else the terminal's modes are the run's.
bool userkeys(bool window);
// Waits for any key, which it consumes, while the screen goes on showing: true on a key,
// false when the end is asked for (a signal, the window closed) or the terminal hung up.
bool waitkey();
