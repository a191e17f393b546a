// Whole rows only, to a file that grows as the run goes (the run's log, the track of the
// bodies): a row reaches the file whole or not at all, whatever the write meets (a full file
// system, a limit on the file size, a pipe that takes a part at a time). One call a row.
#pragma once

#include <sys/types.h>

#include <string>

#include "io/savefile.h"

namespace io {

struct row_file {
  growing_file file;     // its path, and its descriptor once open
  std::string label;     // what the messages call it ("the log x.csv")
  const char* piece = "row";  // what it grows by, in the messages ("row", "block")
  off_t whole = 0;       // the bytes of the whole rows so far
  long lost = 0;         // rows not written
  bool stopped = false;  // a pipe or a device took part of a row only: nothing more goes
};

// Opens `f.file.path` as open_growing does, `what` naming it in the messages ("the log").
// False with the reason in `why`.
bool open_rows(row_file& f, const char* what, std::string& why);
// Writes one row, `n` bytes ending in a newline, whole or not at all. On a regular file a row
// that could not be written whole is taken back (the file cut back to its last whole row) and
// the next row is tried again, so that a file system with room again gets it. On a pipe or a
// device the rest of a row is written when it takes it; a write that fails part-way through a
// row stops the output there. The first loss is said on standard error with its reason (no
// memory allocated). True when the row was written.
bool put_row(row_file& f, const char* text, size_t n);
// Once the run is over: synced and closed, which fail as a row is lost; how many were lost in
// all is said when more than one was. True when no row was lost.
bool close_rows(row_file& f);

}  // namespace io
