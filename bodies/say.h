// Messages of refusal and failure: the program's texts on standard output, as they have always
// been, and on standard error what a user would otherwise not see.
#pragma once

#include <string>

// Prints `out` on standard output and flushes it, so that what follows on standard error comes
// after it even when both go to one place. Then one line on standard error, after the
// program's name: `copy` (the message itself, with its reason) when standard output is not a
// terminal and standard error is another file, else `reason` (what `out` leaves out: on a
// terminal, or in the one file both go to, the rest is there already). Either may be empty.
void say(const std::string& out, const std::string& copy, const std::string& reason = "");

// A file name as the program's own messages show it: control bytes and backslashes as \xHH.
std::string shownname(const char* name);

// Runs `body` so that a failed allocation is never an abort: with too little memory to start
// (where even the exception of a failed allocation would find no room), or a std::bad_alloc
// out of `body`, it says "not enough memory" on standard error and gives `status`.
int with_memory(int (*body)(int, char**), int argc, char** argv, int status);
