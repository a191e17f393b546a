// The rescue file: where the end state goes, in a file of its own that replaces nothing, when
// its save has failed.
#pragma once

#include <string>

namespace bodies {


// Writes `text` to a new file named after the output `name` (NAME.rescued-PID.dat, or with
// -K added where that name is taken): beside `name` when that is a regular file (or a new
// one) in a directory that still exists, else in the temporary directory ($TMPDIR, or /tmp).
// Returns its name, or "" when neither worked (no file is left behind).
std::string rescue_file(const char* name, const std::string& text);

}  // namespace bodies
