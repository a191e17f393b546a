#include "io/rows.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/say.h"
#include "io/writeall.h"

namespace io {

namespace {

// A row is lost for the reason `err`: said the first time only.
void lose(row_file& f, int err, const char* more = "") {
  if (f.lost++ > 0) return;
  char text[1024];
  std::snprintf(text, sizeof text, "%s lost a %s%s: %s", f.label.c_str(), f.piece, more,
                std::strerror(err != 0 ? err : EIO));
  warn(text);
}

}  // namespace

bool open_rows(row_file& f, const char* what, std::string& why) {
  f.label = std::string(what) + " " + shownname(f.file.path.c_str());
  f.whole = 0;
  f.lost = 0;
  f.stopped = false;
  return open_growing(f.file, why);
}

bool put_row(row_file& f, const char* text, size_t n) {
  const int fd = f.file.fd;
  if (fd < 0 || f.stopped) {
    ++f.lost;  // said when the output stopped
    return false;
  }
  size_t done = 0;
  if (writeall(fd, text, n, done)) {
    f.whole += (off_t)n;
    return true;
  }
  const int err = errno;
  if (done == 0) {
    lose(f, err);
    return false;
  }
  // Part of the row is in the file: a regular one is cut back to its last whole row and the
  // next row written from there; a pipe or a device cannot take it back.
  if (f.file.direct || ftruncate(fd, f.whole) != 0 || lseek(fd, f.whole, SEEK_SET) != f.whole) {
    f.stopped = true;
    lose(f, err, " and takes no more");
    return false;
  }
  lose(f, err);
  return false;
}

bool close_rows(row_file& f) {
  if (f.file.fd >= 0) {
    if (!f.file.direct && f.lost == 0 && fsync(f.file.fd) != 0 && errno != EINVAL) lose(f, errno);
    if (!close_growing(f.file) && f.lost == 0) lose(f, errno);
  }
  if (f.lost > 1) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s lost %ld %ss in all", f.label.c_str(), f.lost, f.piece);
    warn(text);
  }
  return f.lost == 0;
}

}  // namespace io
