/*
 * Tries the output's own directory, then the temporary one, and returns the path of the first copy
 * written, synced and closed without error.
 */
#include "bodies/rescue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "io/writeall.h"

namespace bodies {

using namespace io;

std::string rescue_file(const char* name, const std::string& text) {
  std::string base = name, dir = ".";
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : base.substr(0, slash);
    base = base.substr(slash + 1);
  }
  // A name that ends in a slash names no file: the program's own name stands in.
  if (base.empty()) base = program_invocation_short_name;
  struct stat st;
  // An existing name that is no regular file, such as /dev/null, leaves the first directory empty
  // and the loop skips it.
  bool beside = *name != '\0' && (stat(name, &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT);
  const char* tmp = std::getenv("TMPDIR");
  std::string dirs[2] = {beside ? dir : "", tmp != nullptr && *tmp == '/' ? tmp : "/tmp"};
  for (const std::string& d : dirs) {
    if (d.empty()) continue;
    for (int k = 0; k < 100; ++k) {
      std::string path = d + "/" + base + ".rescued-" + std::to_string(getpid()) +
                         (k ? "-" + std::to_string(k) : "") + ".dat";
      // O_EXCL fails on a name already taken, even by a symbolic link, so nothing is overwritten;
      // the next k then gives -1, -2 and so on.
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) break;
      bool ok = writeall(fd, text.data(), text.size()) && fsync(fd) == 0;
      // A delayed write error may surface only at close, so it counts as a failure.
      if (close(fd) != 0) ok = false;
      if (ok) return path;
      unlink(path.c_str());
      break;
    }
  }
  return "";
}

}  // namespace bodies
