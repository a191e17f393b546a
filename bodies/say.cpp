/*
 * Splits messages between standard output and standard error, escapes file names for them, and
 * turns an exhausted heap into a status value.
 */
#include "bodies/say.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Standard error is the very file standard output goes to (2>&1, one pipe, one terminal).
bool samefile() {
  struct stat out, err;
  return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
         out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

}  // namespace

void say(const std::string& out, const std::string& copy, const std::string& reason) {
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  // If either fstat in samefile() fails, the two count as different files and `copy` is chosen.
  const std::string& line = !isatty(STDOUT_FILENO) && !samefile() ? copy : reason;
  if (!line.empty()) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

std::string shownname(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass unchanged; as negative chars
    // they would test below 0x20.
    unsigned char c = (unsigned char)*p;
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out;
}

int with_memory(int (*body)(int, char**), int argc, char** argv, int status) {
  // A probe of 256 KiB, given back before `body` runs.
  void* room = std::malloc(1 << 18);
  if (room != nullptr) {
    std::free(room);
    try {
      return body(argc, argv);
    } catch (const std::bad_alloc&) {
    }
  }
  // Reached from a failed probe or the catch; a std::string built here could throw again.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: not enough memory\n", program_invocation_short_name);
  return status;
}
