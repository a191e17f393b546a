#include "io/savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "io/say.h"

namespace io {

volatile sig_atomic_t savewaits = 0;

std::string dirof(const std::string& target) {
  size_t slash = target.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
}

bool followed(const std::string& name, std::string& target) {
  target = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string to(st.st_size > 0 ? (size_t)st.st_size + 1 : PATH_MAX, '\0');
    ssize_t n = readlink(target.c_str(), to.data(), to.size());
    if (n < 0) return false;
    to.resize((size_t)n);
    target = !to.empty() && to[0] == '/' ? to : dirof(target) + "/" + to;
  }
  errno = ELOOP;
  return false;
}

mode_t newmode(const struct stat* old) {
  if (old != nullptr) return old->st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

int make_file_in(const std::string& dir, bool& nameless, std::string& temp, failure& why) {
  int fd = nameless ? open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
  if (fd < 0 && nameless && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    const int e = errno;
    why = system_failure(e, "cannot create a file in directory " + shownname(dir.c_str()));
    return -1;
  }
  nameless = fd >= 0;
  if (!nameless) {
    temp = dir + "/.orvant-saving-XXXXXX";
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      why = system_failure(e, "cannot create a file in directory " + shownname(dir.c_str()));
    }
  }
  return fd;
}

bool link_hidden(const std::string& proc, const std::string& dir, std::string& temp) {
  static unsigned serial = 0;
  for (int tries = 0; tries < 100; ++tries) {
    char tail[40];
    std::snprintf(tail, sizeof tail, ".orvant-saved-%d-%u", (int)getpid(), serial++);
    temp = dir + "/" + tail;
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

bool in_place(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

int open_in_place(const char* name, failure& why, int flags) {
  const int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  if (fd >= 0) return fd;
  const int e = errno;
  struct stat st;
  const bool known = stat(name, &st) == 0;
  std::string where = "cannot open " + shownname(name);
  if (e == ENXIO && known && S_ISFIFO(st.st_mode))
    where = "the FIFO " + shownname(name) + " has no reader";
  else if (e == ENXIO && known && S_ISCHR(st.st_mode) && st.st_rdev == makedev(5, 0))
    where = "no controlling terminal to open as " + shownname(name);
  why = system_failure(e, where);
  return -1;
}

bool open_growing(growing_file& g, std::string& why) {
  // A device or a pipe, found through any link (/dev/fd/N too), opened without waiting for a
  // reader and written as it is.
  if (in_place(g.path.c_str())) {
    failure fail;
    g.fd = open_in_place(g.path.c_str(), fail);
    g.direct = true;
    if (g.fd < 0) why = fail.reason();
    return g.fd >= 0;
  }
  if (!followed(g.path, g.target)) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  const bool exists = stat(g.target.c_str(), &st) == 0;
  // What exists there and is no regular file was taken above, but a directory.
  if (exists && !S_ISREG(st.st_mode)) {
    why = system_failure(EISDIR, "cannot open " + shownname(g.target.c_str())).reason();
    return false;
  }
  bool nameless = true;
  failure fail;
  g.fd = make_file_in(dirof(g.target), nameless, g.temp, fail);
  if (g.fd < 0) {
    g.temp.clear();
    why = fail.reason();
    return false;
  }
  fchmod(g.fd, newmode(exists ? &st : nullptr));
  return true;
}

bool place_growing(growing_file& g) {
  if (g.direct || g.placed) return true;
  if (fsync(g.fd) != 0 && errno != EINVAL) return false;
  if (g.temp.empty()) {
    const std::string proc = "/proc/self/fd/" + std::to_string(g.fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, g.target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      g.placed = true;
      return true;
    }
    if (errno != EEXIST || !link_hidden(proc, dirof(g.target), g.temp)) {
      g.temp.clear();  // names no file of ours
      return false;
    }
  }
  if (std::rename(g.temp.c_str(), g.target.c_str()) != 0) return false;
  g.temp.clear();
  g.placed = true;
  return true;
}

bool close_growing(growing_file& g) {
  if (g.fd < 0) return true;
  const bool closed = close(g.fd) == 0;
  const int err = errno;
  g.fd = -1;
  if (!g.temp.empty()) unlink(g.temp.c_str());
  g.temp.clear();
  errno = err;
  return closed;
}

namespace {

using writer = std::function<bool(FILE*)>;
using hook = std::function<void()>;

// Writes `f` through `put` and closes it; false with `err` set when anything failed.
bool finish(FILE* f, const writer& put, int& err) {
  errno = 0;
  bool ok = put(f) && std::fflush(f) == 0 && !std::ferror(f);
  err = errno;
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (!ok && err == 0) err = EIO;
  return ok;
}

// Straight to the named file: for devices, pipes, and links that cannot be followed (a loop),
// where there is no file's earlier content to protect. A FIFO is opened without waiting: one
// that no process reads fails at once, as a full disk would.
saveoutcome direct(const char* name, const writer& put, const hook& opened, failure& why) {
  savewaits = 1;
  int fd = open_in_place(name, why, O_CREAT | O_TRUNC);
  FILE* f = nullptr;
  if (fd >= 0) {
    // Written as a file is, waiting where the reader is slow.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    f = fdopen(fd, "w");
    if (f == nullptr) {
      why = system_failure(errno, "cannot open " + shownname(name));
      close(fd);
    }
  }
  if (f == nullptr) {
    savewaits = 0;
    return notopened;
  }
  opened();
  bool ok = finish(f, put, why.err);
  savewaits = 0;
  return ok ? saved : notwritten;
}


void syncdir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}



// Blocks SIGINT, SIGTERM and SIGHUP for its lifetime.
struct heldsignals {
  sigset_t before;
  heldsignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &before);
  }
  ~heldsignals() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};


// Writes the new file beside `target` and renames it over it. `nameless`: in a file without a
// name (O_TMPFILE), where the file system makes one, else in a hidden named one. No outcome
// when a nameless file could not be given a name (there is no /proc to link it through): the
// save is then to be made again in a named one, which always comes to an outcome.
std::optional<saveoutcome> into(const std::string& target, const struct stat* old, mode_t mode,
                                bool nameless, const writer& put, const hook& opened,
                                failure& why) {
  const std::string dir = dirof(target);
  std::string temp;
  int fd = make_file_in(dir, nameless, temp, why);
  if (fd < 0) return notopened;
  // Owner and group of the file replaced, as far as this process may give them (root both, an
  // owner one of its own groups); then the bits, which a change of owner may clear.
  if (old != nullptr && fchown(fd, old->st_uid, old->st_gid) != 0 &&
      fchown(fd, (uid_t)-1, old->st_gid) != 0) {
    // Left as created: the process's own.
  }
  fchmod(fd, mode);
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    const int e = errno;
    why = system_failure(e, "cannot open a new file in directory " + shownname(dir.c_str()));
    close(fd);
    if (!nameless) unlink(temp.c_str());
    return notopened;
  }
  opened();
  errno = 0;
  bool ok = put(f) && std::fflush(f) == 0 && !std::ferror(f);
  int err = errno;
  if (ok && fsync(fd) != 0 && errno != EINVAL) ok = false, err = errno;
  if (ok && nameless) {
    // Complete and synced: now it gets a name, the target's itself when there is none yet.
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (old == nullptr &&
        linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      std::fclose(f);
      syncdir(dir);
      return saved;
    }
    if (!link_hidden(proc, dir, temp)) {
      err = errno;
      std::fclose(f);
      if (err == ENOENT) return std::nullopt;  // no /proc to link through
      why.err = err;
      return notwritten;
    }
  }
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    if (!temp.empty()) unlink(temp.c_str());
    why.err = err ? err : EIO;
    return notwritten;
  }
  syncdir(dir);
  return saved;
}

saveoutcome replace(const char* name, const writer& put, const hook& opened, failure& why) {
  if (*name == '\0') {
    why = system_failure(ENOENT, "cannot open a file without a name");
    return notopened;
  }
  if (in_place(name)) return direct(name, put, opened, why);
  // Write through a symbolic link to the file it names, as opening the link would.
  std::string target = name;
  struct stat st;
  bool exists = lstat(name, &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // A link that names no file yet is saved like any new file, beside the file it names.
    if (!followed(name, target)) return direct(name, put, opened, why);
    exists = stat(target.c_str(), &st) == 0;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    why = system_failure(EISDIR, "cannot write " + shownname(target.c_str()));
    return notopened;
  }
  if (exists && !S_ISREG(st.st_mode)) return direct(target.c_str(), put, opened, why);
  // A file the user may not write is refused as opening it for writing would be.
  if (exists && access(target.c_str(), W_OK) != 0) {
    const int e = errno;
    why = system_failure(e, "cannot write " + shownname(target.c_str()));
    return notopened;
  }
  const struct stat* old = exists ? &st : nullptr;
  const mode_t mode = newmode(old);
  // Signals that end the program wait while the new file is written beside the target, so
  // that an interrupt leaves no file of its own behind; they take effect once it is in place
  // or gone. Not while a FIFO or a device is written (direct()): that may wait for ever, and a
  // signal must end it.
  heldsignals held;
  std::optional<saveoutcome> done = into(target, old, mode, true, put, opened, why);
  if (!done) done = into(target, old, mode, false, put, [] {}, why);
  return *done;
}

}  // namespace

saveoutcome savefile(const char* name, const writer& put, const hook& opened, failure& why) {
  return replace(name, put, opened, why);
}

namespace {

bool refuse(std::string& reason, const std::string& where, int err) {
  reason = system_failure(err, where).reason();
  return false;
}

}  // namespace

bool check_output(const char* name, std::string& reason) {
  reason.clear();
  if (*name == '\0') return refuse(reason, "cannot open a file without a name", ENOENT);
  std::string target;
  if (in_place(name)) target = name;
  else if (!followed(name, target)) return refuse(reason, "cannot open " + shownname(name), errno);
  const std::string dir = dirof(target);
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return refuse(reason, "cannot write " + shownname(target.c_str()), EISDIR);
    // Devices and pipes are written in place: only the right to write them counts, and for a
    // device that it opens (/dev/tty without a controlling terminal does not).
    if (access(target.c_str(), W_OK) != 0)
      return refuse(reason, "cannot write " + shownname(target.c_str()), errno);
    if (S_ISCHR(st.st_mode)) {
      failure why;
      const int fd = open_in_place(target.c_str(), why);
      if (fd < 0) {
        reason = why.reason();
        return false;
      }
      close(fd);
    }
    if (!S_ISREG(st.st_mode)) return true;
  } else if (errno != ENOENT) {
    return refuse(reason, "cannot open " + shownname(name), errno);
  }
  // A regular file, or a new one, is made beside the target and renamed over it.
  struct stat ds;
  if (stat(dir.c_str(), &ds) != 0)
    return refuse(reason, "cannot create a file in directory " + shownname(dir.c_str()), errno);
  if (!S_ISDIR(ds.st_mode))
    return refuse(reason, "cannot create a file in directory " + shownname(dir.c_str()), ENOTDIR);
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return refuse(reason, "cannot create a file in directory " + shownname(dir.c_str()), errno);
  return true;
}

}  // namespace io
