// The setting of the fuzz targets that run passes: the memory screen, no snapshot, no keys
// from standard input, nothing shown on standard output, and the key session's signal
// handlers set now, before the fuzzer sets its own over them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "display/console.h"
#include "display/options.h"
#include "display/platform.h"


inline void quietsession() {
  display::display_options quiet;
  quiet.display = "memory";
  display::use_options(quiet);
  int null = open("/dev/null", O_RDWR);
  std::fflush(stdout);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0) {
    std::perror("fuzz: /dev/null as standard input and output");
    std::abort();
  }
  close(null);
  display::key_session();
}
