// The one write loop of the platform layer (the progress line, the terminal's own writes).
#pragma once

#include <cstddef>

// Async-signal-safe: writes all n bytes to fd, or as many as it takes before a failure.
void writeall(int fd, const char* s, size_t n);
