#include "bodies/say.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>

void say(const std::string& out, const std::string& copy, const std::string& reason) {
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  const std::string& line = !isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) ? copy : reason;
  if (!line.empty()) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

std::string shownname(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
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
