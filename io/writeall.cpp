#include "io/writeall.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "io/savefile.h"

namespace io {

bool writeall(int fd, const char* s, size_t n, size_t& done) {
  done = 0;
  while (done < n) {
    const ssize_t w = write(fd, s + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A pipe or device opened without waiting that has no room: wait for it here, where a
      // signal may end the program (a reader that never reads must not hold the run for ever).
      pollfd p = {fd, POLLOUT, 0};
      const sig_atomic_t before = savewaits;
      savewaits = 1;
      const int got = poll(&p, 1, -1);
      savewaits = before;
      if (got < 0 && errno != EINTR) return false;
      continue;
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
