#include "io/writeall.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace io {

bool writeall(int fd, const char* s, size_t n, size_t& done) {
  done = 0;
  while (done < n) {
    const ssize_t w = write(fd, s + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      return false;
    }
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    done += (size_t)w;
  }
  return true;
}

}  // namespace io
