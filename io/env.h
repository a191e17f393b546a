// The readings of an environment variable's value that both programs share, one for each kind
// of number, and the refusal of a value that is not of its variable's kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/failure.h"

namespace io {

// A whole number from 1 to `most` in decimal digits only; -1 for anything else (a sign, a
// space, a point, hex, or a number above `most`, however many digits). `most` is below
// LONG_MAX / 10.
long whole_number(const char* v, long most);

// A real number in decimal digits with an optional fraction and exponent (0.5, 2, .5, 1e3,
// 2.5E-3) into `value`: no sign, no space, no hex, no inf or nan, nothing beyond a double's
// range. False, `value` untouched, for anything else.
bool real_number(const char* v, double& value);

// "0" or "1" into `flag`; false for anything else.
bool zero_or_one(const char* v, bool& flag);

// The refusal of `value` for the variable `name`, which takes `takes`:
// "NAME must be TAKES, not "VALUE"", the value escaped.
failure bad_setting(const char* name, const char* takes, const char* value);

// How many edits of one character (one put in, one taken out, one changed, or two neighbours
// swapped) make `a` into `b`: how near a misspelt name lies to a known one.
int name_distance(std::string_view a, std::string_view b);

// A variable of the environment whose name begins with ORVANT_ but is none of a program's
// settings, and the setting whose name lies nearest it (the first of the nearest).
struct stray_setting {
  std::string name;
  const char* nearest = nullptr;
  int distance = 0;
};

// Every such variable, in the environment's order, `known` being the program's settings.
std::vector<stray_setting> stray_settings(const std::vector<const char*>& known);

}  // namespace io
