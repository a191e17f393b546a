// Messages of refusal and failure: the program's texts on standard output, as they have always
// been, and on standard error what a user would otherwise not see.
#pragma once

#include <string>
#include <string_view>

#include "io/failure.h"

namespace io {

// Prints `out` on standard output and flushes it, so that what follows on standard error comes
// after it even when both go to one place. Then one line on standard error, after the
// program's name: `copy` (the message itself, with its reason) when standard output is not a
// terminal and standard error is another file, else `reason` (what `out` leaves out: on a
// terminal, or in the one file both go to, the rest is there already). Either may be empty.
void say(const std::string& out, const std::string& copy, const std::string& reason = "");
// The same for a failure: its `out`, then its message (or its reason) as `copy`, and its
// `extra` as `reason`; a failure with nothing for standard output says its message always.
void say(const failure& f);

// The same where standard output carries results only (orvant-gen's state or figures): all
// of it on standard error, as say() prints it where the two are one file: `out`, then the
// line that goes with it.
void say_on_stderr(const failure& f);

// One line on standard error after the program's name ("orvant-c: TEXT"), standard output
// flushed first so that the two keep their order where both go to one place.
void warn(const std::string& text);
// The same with no memory allocated.
void warn(const char* text);

// The bytes of `text` as they may reach a terminal, every other byte as \xHH: the C0 controls,
// DEL, the C1 controls (raw, or in UTF-8 as U+0080 to U+009F), any byte that is not part of
// a valid UTF-8 sequence, and the backslash, so that the escapes cannot be mistaken; UTF-8
// text stays as it is. With `ascii`, every byte but printable ASCII is escaped, and the
// double quote too: for a token shown in quotes, whose invisible characters must show.
std::string escaped(std::string_view text, bool ascii = false);

// A file name as the program's own messages show it: escaped.
std::string shownname(const char* name);

// A name or argument inside a text whose wording is fixed (the command-line echo, "unable to
// open file", "data saved to file", the TEXT line): escaped when standard output is a
// terminal, so that a crafted name cannot drive it; its own bytes in a file or a pipe.
std::string shown_on_stdout(const char* name);
// The same for the descriptor `fd` the text is printed on.
std::string shown_on(int fd, const char* name);
// The same printed on standard output, with no memory allocated.
void put_on_stdout(const char* name);

// The exit status once standard output is flushed: `status`, or 1 in place of 0, when any of
// it was lost, which is said on standard error ("some of standard output was lost", with the
// system's reason where the flush itself failed).
int output_status(int status);

// Runs `body` so that a failed allocation is never an abort: with too little memory to start
// (where even the exception of a failed allocation would find no room), or a std::bad_alloc
// out of `body`, it says "not enough memory" on standard error and gives `status`.
int with_memory(int (*body)(int, char**), int argc, char** argv, int status);

}  // namespace io
