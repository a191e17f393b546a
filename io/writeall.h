// The one write loop of the programs: the whole of a buffer to a descriptor.
#pragma once

#include <cstddef>

namespace io {

// Async-signal-safe: writes all n bytes to fd, going on after an interruption, and waiting
// (savewaits set meanwhile) where a descriptor opened without waiting has no room. True when
// all are written; else false with errno set (EIO where the system wrote nothing and said
// nothing), and `done` the bytes that were written.
bool writeall(int fd, const char* s, size_t n, size_t& done);
inline bool writeall(int fd, const char* s, size_t n) {
  size_t done = 0;
  return writeall(fd, s, n, done);
}

}  // namespace io
