// A study file that grows while the run goes (the log, the track): made without a name beside
// the file its path names, linked in under that name once its first whole piece is written,
// then grown a whole piece at a time. Internal to study/.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "io/failure.h"

namespace study {

struct grown_file {
  grown_file(const char* w, const char* p) : what(w), piece(p) {}
  const char* what;    // what the file is called in messages: "log", "track"
  const char* piece;   // what it grows by: "row", "block"
  std::string path;    // as the setting names it, empty for none
  int fd = -1;         // the open file
  std::string target;  // the file the path names (through a symbolic link)
  std::string temp;    // a hidden named file where the system makes no nameless one
  bool direct = false; // a device or pipe, written as it is
  bool linked = false;
  bool failed = false; // a piece could not be written (said once on standard error)
  off_t size = 0;      // the bytes of the whole pieces written
};

// Opens the file: a device or a pipe as it is, else a new file beside the file the path names,
// without a name (or, where the file system makes none, under a hidden one), as a save makes
// it. Checks the path first as a save would. False with the reason in `why`.
bool open_grown(grown_file& gf, std::string& why);

// Writes the first piece (`head`, then `first`) and gives the file its name, replacing the file
// there. A failure saying why; one whose message is empty when the write failed, which was
// said on standard error as it failed.
io::failure start_grown(grown_file& gf, const std::string& head, const std::string& first);

// Writes all of `text` at once, so that a killed run leaves whole pieces but the last. A piece
// that could not be written is said once, cut off again (but from a device or a pipe), and the
// file stops growing.
void grow(grown_file& gf, const char* text, size_t n);

// The write of one piece alone, for a thread that writes on the file's behalf: all of `text`
// at the end of the whole pieces (`size` of them), or on a failure, the part written cut off
// again where it can be; 0, or the system's error number.
int write_piece(int fd, bool direct, off_t& size, const char* text, size_t n);

// A piece lost with the system's error `err`: said once, and the file stops growing.
void lost_piece(grown_file& gf, int err);

// Synced and closed; a failure on the way is said as a lost piece.
void close_grown(grown_file& gf);

// "cannot write the WHAT PATH: WHY".
io::failure study_refusal(const char* what, const std::string& path, const std::string& why);

}  // namespace study
