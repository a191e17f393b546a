// A study file that grows while the run goes (the log, the track): made without a name beside
// the file its path names, linked in under that name once its first whole piece is written,
// then grown a whole piece at a time through io/rows (a piece reaches the file whole or not at
// all). Internal to study/.
#pragma once

#include <cstddef>
#include <string>

#include "io/failure.h"
#include "io/rows.h"

namespace study {

struct grown_file {
  grown_file(const char* w, const char* p) : what(w), piece(p) {}
  const char* what;     // what the file is called in messages: "log", "track"
  const char* piece;    // what it grows by: "row", "block"
  std::string path;     // as the setting names it, empty for none
  io::row_file rows;    // the file, its whole pieces and the pieces lost
  bool linked = false;  // under its name

  bool open() const { return rows.file.fd >= 0; }
  // A piece was lost (said on standard error as it was).
  bool failed() const { return rows.lost > 0; }
};

// Opens the file as io/rows opens one (a device or a pipe as it is, without waiting; else a
// new file beside the file the path names, nameless or hidden). Checks the path first as a
// save would. False with the reason in `why`.
bool open_grown(grown_file& gf, std::string& why);

// Writes the first piece (`head`, then `first`) and gives the file its name, replacing the file
// there. A failure saying why; one whose message is empty when the write failed, which was
// said on standard error as it failed.
io::failure start_grown(grown_file& gf, const std::string& head, const std::string& first);

// Writes one piece, whole or not at all (io::put_row); a piece lost counts in `failed`. On a
// file the next pieces are tried again.
void grow(grown_file& gf, const char* text, size_t n);

// Synced and closed; a failure on the way counts as a lost piece.
void close_grown(grown_file& gf);

// "cannot write the WHAT PATH: WHY".
io::failure study_refusal(const char* what, const std::string& path, const std::string& why);

}  // namespace study
