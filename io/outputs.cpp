#include "io/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "io/savefile.h"
#include "io/say.h"

namespace io {

namespace {

// What a path stands for: the file it names through every link, or, for one not made yet, the
// directory it would be made in and its last name there.
struct file_id {
  bool known = false;   // resolved; else left to the output's own check
  bool exists = false;
  dev_t dev = 0;        // the file's, or its directory's
  ino_t ino = 0;
  mode_t mode = 0;
  dev_t rdev = 0;
  std::string last;     // the last name, for a file not made yet
};

file_id identify(const std::string& path) {
  file_id id;
  struct stat st;
  // stat() follows the links the system makes too (/dev/stdout, /proc/self/fd/1), whose text
  // names no file.
  if (stat(path.c_str(), &st) == 0) {
    id.known = id.exists = true;
    id.dev = st.st_dev, id.ino = st.st_ino, id.mode = st.st_mode, id.rdev = st.st_rdev;
    return id;
  }
  std::string target;
  if (errno != ENOENT || !followed(path, target)) return id;
  const size_t slash = target.rfind('/');
  id.last = slash == std::string::npos ? target : target.substr(slash + 1);
  if (id.last.empty() || id.last == "." || id.last == "..") return id;
  if (stat(dirof(target).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return id;
  id.known = true;
  id.dev = st.st_dev, id.ino = st.st_ino;
  return id;
}

bool same(const file_id& a, const file_id& b) {
  return a.known && b.known && a.exists == b.exists && a.dev == b.dev && a.ino == b.ino &&
         a.last == b.last;
}

// A character device that is not a terminal (/dev/null, /dev/full): any number of outputs may
// write it. Whether one is a terminal is asked of the device, opened without waiting and
// without becoming the controlling terminal.
bool shared_device(const file_id& id, const std::string& path) {
  if (!id.exists || !S_ISCHR(id.mode)) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;  // its own check says why it cannot be written
  const bool terminal = isatty(fd);
  close(fd);
  return !terminal;
}

// The program's standard output or error (STDOUT_FILENO, STDERR_FILENO) that `id` is, or -1:
// the same file, pipe or terminal, or /dev/tty where the stream is the controlling terminal.
// A character device other than a terminal is no stream's own.
int own_stream(const file_id& id) {
  if (!id.exists) return -1;
  static const dev_t tty = makedev(5, 0);
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st;
    if (fstat(fd, &st) != 0) continue;
    const bool terminal = isatty(fd);
    if (S_ISCHR(st.st_mode) && !terminal) continue;
    if (st.st_dev == id.dev && st.st_ino == id.ino) return fd;
    if (terminal && S_ISCHR(id.mode) && id.rdev == tty && tcgetsid(fd) != -1)
      return fd;
  }
  return -1;
}

// The system's name of what the descriptor `fd` is: a path, or "pipe:[N]" for a pipe.
std::string fd_name(int fd) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  char to[PATH_MAX];
  const ssize_t n = readlink(proc.c_str(), to, sizeof to);
  return n > 0 ? std::string(to, (size_t)n) : "";
}

failure refused(const std::string& path, const std::string& message) {
  failure f;
  f.file = path;
  f.message = message;
  f.out = "\n " + message + "\n";
  return f;
}

failure stream_refusal(const named_file& out, int fd) {
  std::string message = std::string(out.setting) + " " + shownname(out.path.c_str()) +
                        " is the program's " +
                        (fd == STDOUT_FILENO ? "standard output" : "standard error");
  const std::string name = fd_name(fd);
  if (!name.empty() && name != out.path) message += " (" + shownname(name.c_str()) + ")";
  message += fd == STDOUT_FILENO ? ", where the report goes" : ", where its messages go";
  return refused(out.path, message);
}

failure pair_refusal(const named_file& later, const named_file& earlier) {
  std::string message =
      later.path == earlier.path
          ? std::string(later.setting) + " and " + earlier.setting + " both name " +
                shownname(later.path.c_str())
          : std::string(later.setting) + " " + shownname(later.path.c_str()) + " and " +
                earlier.setting + " " + shownname(earlier.path.c_str()) + " are one file";
  message += earlier.use == file_use::input ? ": an output may not be written over the input"
                                            : ": each output needs a file of its own";
  return refused(later.path, message);
}

}  // namespace

failure check_files(const file_table& files) {
  std::vector<file_id> ids(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const named_file& f = files[i];
    if (f.path.empty()) continue;
    ids[i] = identify(f.path);
    if (f.use != file_use::input) {
      const int fd = own_stream(ids[i]);
      if (fd >= 0) return stream_refusal(f, fd);
    }
    for (size_t j = 0; j < i; ++j) {
      const named_file& g = files[j];
      if (g.path.empty() || !same(ids[i], ids[j])) continue;
      // The end state may replace the input it was loaded from.
      const bool reloaded = (f.use == file_use::end_state && g.use == file_use::input) ||
                            (f.use == file_use::input && g.use == file_use::end_state);
      if (reloaded || shared_device(ids[i], f.path)) continue;
      return g.use == file_use::input || f.use != file_use::input ? pair_refusal(f, g)
                                                                 : pair_refusal(g, f);
    }
  }
  return {};
}

}  // namespace io
