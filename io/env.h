// The readings of an environment variable's value that both programs share, and the refusal
// of a value that is not of its variable's kind.
#pragma once

#include "io/failure.h"

namespace io {

// A positive whole number in decimal digits only, capped at `most`; -1 for anything else.
long whole_number(const char* v, long most);

// "0" or "1" into `flag`; false for anything else.
bool zero_or_one(const char* v, bool& flag);

// The refusal of `value` for the variable `name`, which takes `takes`:
// "NAME must be TAKES, not "VALUE"", the value escaped.
failure bad_setting(const char* name, const char* takes, const char* value);

}  // namespace io
