/*
 * Takes an output through open_grown, start_grown for its first piece and name, grow for later
 * pieces and close_grown; with no file open, the last three do nothing and start_grown reports
 * success.
 */
#include "study/grown.h"

#include <cerrno>
#include <cstring>

#include "io/savefile.h"
#include "io/say.h"

namespace study {

using namespace io;

failure study_refusal(const char* what, const std::string& path, const std::string& why) {
  failure f;
  f.file = path;
  f.message = std::string("cannot write the ") + what + " " + shownname(path.c_str()) + ": " + why;
  return f;
}

bool open_grown(grown_file& gf, std::string& why) {
  if (!check_output(gf.path.c_str(), why)) return false;
  gf.rows.file.path = gf.path;
  gf.rows.piece = gf.piece;
  return open_rows(gf.rows, (std::string("the ") + gf.what).c_str(), why);
}

void grow(grown_file& gf, const char* text, size_t n) {
  if (gf.open()) put_row(gf.rows, text, n);
}

failure start_grown(grown_file& gf, const std::string& head, const std::string& first) {
  if (!gf.open()) return {};
  // Joined into one piece, so that the head and the first row or block are written or lost
  // together.
  const std::string piece = head + first;
  grow(gf, piece.data(), piece.size());
  // A lost first piece skips place_growing, so the file never takes its name without it.
  const bool ok = !gf.failed() && place_growing(gf.rows.file);
  if (!ok) {
    // Kept before study_refusal and close_growing run, as calls in them may change errno.
    const int err = errno;
    failure f;
    if (!gf.failed()) f = study_refusal(gf.what, gf.path, std::strerror(err));
    else f.err = err != 0 ? err : EIO;  // said as the piece was lost
    close_growing(gf.rows.file);
    return f;
  }
  gf.linked = true;
  return {};
}

void close_grown(grown_file& gf) {
  if (gf.open()) close_rows(gf.rows);
}

}  // namespace study
