#pragma once

// Reads the state file `name` ("-" for standard input) with the simulator's reader and prints
// what it holds on standard output: each body, the totals, the closest pair, any overlaps and
// a zoom that fits the bodies on the screen. Returns 0, or 1 when the file was refused (the
// reader's message printed).
int info(const char* name);
