// The files a run names, checked together before its first pass by what each one is (device
// and inode, through every link; for a file not made yet, its directory's and its last name),
// not by the text of its path: no output may be the input, another output, or the program's
// own standard output or error. The driver fills the table, one row a file.
#pragma once

#include <string>
#include <vector>

#include "io/failure.h"

namespace io {

enum class file_use {
  input,      // read at the start (STATEFILE)
  end_state,  // written once at the end, and may be the input (OUTFILE)
  output,     // any other file the run writes: the snapshot, the log, the movie, ...
};

struct named_file {
  const char* setting;  // how the user names it: "STATEFILE", "OUTFILE", "ORVANT_LOG", ...
  std::string path;     // empty: none asked for
  file_use use = file_use::output;
};

using file_table = std::vector<named_file>;

// Refuses, before anything is opened, made or written, an output that is the program's
// standard output or error, or the file of the input or of another output (but the end state
// on the input): a failure naming the settings and the path, for standard output and standard
// error. A character device other than a terminal (/dev/null) may be any number of outputs,
// and standard output too. A path that cannot be resolved (a missing directory, a loop) is
// left to the check of its own output, which says why.
failure check_files(const file_table& files);

}  // namespace io
