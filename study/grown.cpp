#include "study/grown.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/savefile.h"
#include "io/say.h"
#include "io/writeall.h"

namespace study {

using namespace io;

namespace {

// A piece could not be written: said once, as it happens, and the file stops growing.
void lost(grown_file& gf) { lost_piece(gf, errno); }

// The first piece is written: the file takes its name, replacing the file there (linked in
// under a hidden name, then renamed over it).
bool link_grown(grown_file& gf) {
  if (gf.direct) return true;
  if (gf.temp.empty()) {
    const std::string proc = "/proc/self/fd/" + std::to_string(gf.fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, gf.target.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST || !link_hidden(proc, dirof(gf.target), gf.temp)) {
      gf.temp.clear();  // names no file of ours
      return false;
    }
  }
  if (std::rename(gf.temp.c_str(), gf.target.c_str()) != 0) {
    int err = errno;
    unlink(gf.temp.c_str());
    errno = err;
    return false;
  }
  gf.temp.clear();
  return true;
}

}  // namespace

failure study_refusal(const char* what, const std::string& path, const std::string& why) {
  failure f;
  f.file = path;
  f.message = std::string("cannot write the ") + what + " " + shownname(path.c_str()) + ": " + why;
  return f;
}

bool open_grown(grown_file& gf, std::string& why) {
  if (!check_output(gf.path.c_str(), why)) return false;
  if (!followed(gf.path, gf.target)) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  const bool exists = stat(gf.target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    gf.fd = open(gf.target.c_str(), O_WRONLY | O_CLOEXEC);
    gf.direct = true;
    if (gf.fd < 0) why = std::strerror(errno);
    return gf.fd >= 0;
  }
  bool nameless = true;
  failure fail;
  gf.fd = make_file_in(dirof(gf.target), nameless, gf.temp, fail);
  if (gf.fd < 0) {
    gf.temp.clear();
    why = fail.reason();
    return false;
  }
  fchmod(gf.fd, newmode(exists ? &st : nullptr));
  return true;
}

int write_piece(int fd, bool direct, off_t& size, const char* text, size_t n) {
  if (writeall(fd, text, n)) {
    size += (off_t)n;
    return 0;
  }
  // A file of ours keeps its whole pieces only: the part written of this one is cut off again.
  const int err = errno != 0 ? errno : EIO;
  if (!direct) (void)!ftruncate(fd, size);
  return err;
}

void lost_piece(grown_file& gf, int err) {
  if (gf.failed) return;
  gf.failed = true;
  warn(std::string("the ") + gf.what + " " + shownname(gf.path.c_str()) + " lost a " +
       gf.piece + ": " + std::strerror(err));
  errno = err;
}

void grow(grown_file& gf, const char* text, size_t n) {
  if (gf.fd < 0 || gf.failed) return;
  if (const int err = write_piece(gf.fd, gf.direct, gf.size, text, n)) lost_piece(gf, err);
}

failure start_grown(grown_file& gf, const std::string& head, const std::string& first) {
  if (gf.fd < 0) return {};
  grow(gf, (head + first).data(), head.size() + first.size());
  const bool ok = !gf.failed && link_grown(gf);
  if (!ok) {
    const int err = errno;
    failure f;
    if (!gf.failed) f = study_refusal(gf.what, gf.path, std::strerror(err));
    else f.err = err != 0 ? err : EIO;  // said as the piece was lost
    if (!gf.temp.empty()) unlink(gf.temp.c_str());
    return f;
  }
  gf.linked = true;
  return {};
}

void close_grown(grown_file& gf) {
  if (gf.fd < 0) return;
  if (!gf.direct && !gf.failed && fsync(gf.fd) != 0 && errno != EINVAL) lost(gf);
  if (close(gf.fd) != 0 && !gf.failed) lost(gf);
  gf.fd = -1;
}

}  // namespace study
