#include "io/writeall.h"

#include <unistd.h>

#include <cerrno>

namespace io {

bool writeall(int fd, const char* s, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    s += w;
    n -= (size_t)w;
  }
  return true;
}

}  // namespace io
