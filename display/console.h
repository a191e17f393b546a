// The key source (console.cpp): the buffer of keys that getch hands out, filled from standard
// input and from an adapter's own source (the window), and the signals that end the run or the
// program.
#pragma once

namespace display {


// What the key source calls in the rest of the platform layer, given once by the screen (so
// that the key source depends on nothing above it): the heartbeat of the key poll (`slow`
// about once a millisecond at most), the undo and redo of the screen from a signal handler
// (async-signal-safe), and the screen closed as the program ends.
struct key_hooks {
  void (*tick)(double now, bool slow) = nullptr;
  void (*stop)() = nullptr;
  void (*resume)() = nullptr;
  void (*at_exit)() = nullptr;
};
void hook_keys(const key_hooks& hooks);

// Whether this process's group is the foreground of the terminal open on fd (false when fd is
// no terminal). Async-signal-safe.
bool foreground(int fd);

// Keys from an adapter's own source (the window): one byte, or 0 and a code for keys that
// give two. ask_end() asks for the end of the run as the end key does.
void push_key(unsigned char c);
void ask_end();
// Starts the key session once: terminal input in non-canonical mode, signal handlers, and the
// restoring of both at exit.
void key_session();
// Once the terminal is in use (its modes, its screen): the signals that end the program give it
// back first.
void guard_terminal();
// Whether a user types the keys (not a key script) and no end was asked for: for the window,
// standard input is neither a pipe nor a file; else the terminal's modes are the run's.
bool user_keys(bool window);
// Waits for any key, which it consumes, while the screen goes on showing: true on a key,
// false when the end is asked for (a signal, the window closed) or the terminal hung up.
bool wait_key();

}  // namespace display
