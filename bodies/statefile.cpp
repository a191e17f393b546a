#include "bodies/statefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>

#include "bodies/table.h"

namespace {

// ---- reading -------------------------------------------------------------------------------

constexpr size_t maxtok = 1024;  // the longest number accepted, in characters
constexpr int ctrlz = 0x1A;      // end-of-file mark of old DOS editors

// A buffered byte source that counts lines, so that a refusal can say where.
struct source {
  FILE* f;
  unsigned char buf[1 << 16];
  size_t n = 0, p = 0;
  bool failed = false;  // a read error, as opposed to the end of the file
  bool ended = false;
  long line = 1;
  bool marked = false;  // a Ctrl-Z has been seen: nothing but white space may follow

  int get() {
    if (p == n) {
      if (ended) return EOF;
      n = std::fread(buf, 1, sizeof buf, f);
      p = 0;
      if (n == 0) {
        ended = true;
        failed = std::ferror(f) != 0;
        return EOF;
      }
    }
    return buf[p++];
  }
};

bool space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum kind { number, nothing, toolong, readerror, aftermark };

struct token {
  long line = 0;
  size_t len = 0;
  char text[maxtok + 1];
};

// Decimal number: optional sign, digits with an optional point, optional exponent.
// Returns 1 for such a number, 2 for the words inf, infinity and nan, 0 for anything else.
int numeric(const char* s) {
  if (*s == '+' || *s == '-') ++s;
  if (strncasecmp(s, "inf", 3) == 0 || strncasecmp(s, "nan", 3) == 0) {
    return strcasecmp(s, "inf") == 0 || strcasecmp(s, "infinity") == 0 ||
                   strcasecmp(s, "nan") == 0
               ? 2
               : 0;
  }
  int digits = 0;
  while (*s >= '0' && *s <= '9') ++s, ++digits;
  if (*s == '.') {
    ++s;
    while (*s >= '0' && *s <= '9') ++s, ++digits;
  }
  if (digits == 0) return 0;
  if (*s == 'e' || *s == 'E') {
    ++s;
    if (*s == '+' || *s == '-') ++s;
    if (!(*s >= '0' && *s <= '9')) return 0;
    while (*s >= '0' && *s <= '9') ++s;
  }
  return *s == '\0' ? 1 : 0;
}

// Reads the next white-space separated token.
kind next(source& in, token& tk) {
  int c = in.get();
  for (;; c = in.get()) {
    if (c == EOF) return in.failed ? readerror : nothing;
    if (c == '\n') {
      ++in.line;
    } else if (c == ctrlz) {
      in.marked = true;
    } else if (!space(c)) {
      break;
    }
  }
  bool late = in.marked;  // the token begins after a Ctrl-Z
  tk.line = in.line;
  tk.len = 0;
  while (c != EOF && !space(c) && c != ctrlz) {
    if (tk.len == maxtok) return toolong;
    tk.text[tk.len++] = (char)c;
    c = in.get();
  }
  tk.text[tk.len] = '\0';
  if (c == '\n') ++in.line;
  if (c == ctrlz) in.marked = true;
  if (c == EOF && in.failed) return readerror;
  if (late) return aftermark;
  return number;
}

// The token as it may be shown on a terminal: control bytes escaped, long ones shortened.
std::string shown(const token& tk) {
  std::string out;
  for (size_t i = 0; i < tk.len && i < 40; ++i) {
    unsigned char c = (unsigned char)tk.text[i];
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  if (tk.len > 40) out += "...";
  return out;
}

const char* const headname[3] = {"zoom", "run length", "time step"};
const char* const fieldname[8] = {"x", "y", "z", "mass", "density", "vx", "vy", "vz"};

// Where a refusal points: the header, or body record `rec` (from 1), and a line.
void refuse(const char* name, int rec, long line, const char* what) {
  if (rec == 0)
    std::printf("\n state file %s, header, line %ld: %s\n", name, line, what);
  else
    std::printf("\n state file %s, body record %d, line %ld: %s\n", name, rec, line, what);
}

// Checks one token and converts it; `single` reads it straight into a float.
// Returns false after printing the refusal.
bool convert(const char* name, int rec, const char* field, kind k, const token& tk,
             bool single, float* fv, double* dv) {
  std::string what;
  switch (k) {
    case toolong:
      what = "a number longer than " + std::to_string(maxtok) + " characters";
      break;
    case aftermark:
      what = "\"" + shown(tk) + "\" after the end-of-file mark (Ctrl-Z)";
      break;
    default: {
      // A NUL byte would end the text early: such a token is not a number either.
      int form = std::strlen(tk.text) == tk.len ? numeric(tk.text) : 0;
      if (form == 0) {
        what = "\"" + shown(tk) + "\" is not a number";
      } else if (form == 2) {
        what = std::string("the ") + field + " " + tk.text + " is not finite";
      } else if (single) {
        *fv = std::strtof(tk.text, nullptr);
        if (!std::isfinite(*fv)) what = std::string("the ") + field + " " + tk.text +
                                        " is beyond the range of a float";
      } else {
        *dv = std::strtod(tk.text, nullptr);
        if (!std::isfinite(*dv)) what = std::string("the ") + field + " " + tk.text +
                                        " is beyond the range of a double";
      }
    }
  }
  if (what.empty()) return true;
  refuse(name, rec, tk.line, what.c_str());
  return false;
}

int load(FILE* f, const char* name, float& zo, float& t, double& h, double* x, double* y,
         double* z, double* m, double* ro, double* ra, double* vx, double* vy, double* vz) {
  static source in;  // 64 KiB buffer: kept off the stack
  in = source{};
  in.f = f;
  token tk;
  kind k;

  for (int i = 0; i < 3; ++i) {
    k = next(in, tk);
    if (k == readerror) break;
    if (k == nothing) {
      if (i == 0)
        std::printf("\n state file %s: the file is empty\n", name);
      else
        std::printf("\n state file %s, header, line %ld: only %d of its 3 numbers (zoom, run "
                    "length, time step)\n", name, in.line, i);
      return loadfail;
    }
    float fv = 0;
    double dv = 0;
    if (!convert(name, 0, headname[i], k, tk, i < 2, &fv, &dv)) return loadfail;
    if (i == 0) zo = fv;
    if (i == 1) t = fv;
    if (i == 2) h = dv;
  }

  int a = 0;
  while (k != readerror) {
    double v[8];
    long first = 0;
    int got = 0;
    for (; got < 8; ++got) {
      k = next(in, tk);
      if (k == readerror || k == nothing) break;
      if (got == 0) {
        first = tk.line;
        if (a == cap) {
          refuse(name, a + 1, first, "more than 640 body records");
          return loadfail;
        }
      }
      if (!convert(name, a + 1, fieldname[got], k, tk, false, nullptr, &v[got]))
        return loadfail;
    }
    if (k == readerror) break;
    if (got == 0) break;  // the end of the file after a whole record
    if (got < 8) {
      char what[64];
      std::snprintf(what, sizeof what, "only %d of its 8 numbers", got);
      refuse(name, a + 1, first, what);
      return loadfail;
    }
    char what[160];
    if (v[3] < 0) {
      std::snprintf(what, sizeof what, "the mass %g is negative", v[3]);
    } else if (!(v[4] > 0)) {
      std::snprintf(what, sizeof what, "the density %g is not above zero", v[4]);
    } else if (radiusarg(v[3], v[4]) > (ld)FLT_MAX) {
      std::snprintf(what, sizeof what,
                    "the mass %g over the density %g is too large for the radius rule", v[3],
                    v[4]);
    } else {
      what[0] = '\0';
    }
    if (what[0]) {
      refuse(name, a + 1, first, what);
      return loadfail;
    }
    x[a] = v[0];
    y[a] = v[1];
    z[a] = v[2];
    m[a] = v[3];
    ro[a] = v[4];
    vx[a] = v[5];
    vy[a] = v[6];
    vz[a] = v[7];
    ra[a] = radius(m[a], ro[a]);
    ++a;
  }
  if (k == readerror) {
    std::printf("\n state file %s: read error: %s\n", name, std::strerror(errno));
    return loadfail;
  }
  return a - 1;
}

// ---- writing -------------------------------------------------------------------------------

void cannotopen(const char* name) { std::printf("\n wd=NULL\n unable to open file %s\n", name); }

void cannotwrite(const char* name, int err) {
  std::printf("failed\n unable to write file %s: %s; nothing was saved\n", name,
              std::strerror(err));
}

}  // namespace

bool writestate(FILE* f, float zo, float t, double s, double h, int r, const double* x,
                const double* y, const double* z, const double* m, const double* ro,
                const double* vx, const double* vy, const double* vz) {
  double rest = (double)((ld)t - (ld)s / 86400.0L);
  if (std::fprintf(f, "%f %f %lf", (double)zo, rest, h) < 0) return false;
  for (int a = 0; a <= r; ++a) {
    if (std::fprintf(f, "\n%lf %lf %lf %lf %lf %lf %lf %lf", x[a], y[a], z[a], m[a], ro[a],
                     vx[a], vy[a], vz[a]) < 0)
      return false;
  }
  return std::fflush(f) == 0 && !std::ferror(f);
}

int loaddat(FILE* f, const char* name, float& zo, float& t, double& h, double* x, double* y,
            double* z, double* m, double* ro, double* ra, double* vx, double* vy, double* vz) {
  return load(f, name, zo, t, h, x, y, z, m, ro, ra, vx, vy, vz);
}

int getdat(const char* name, float& zo, float& t, double& h, double* x, double* y, double* z,
           double* m, double* ro, double* ra, double* vx, double* vy, double* vz) {
  FILE* f = std::fopen(name, "r");
  if (f == nullptr) {
    std::printf("\n gd=NULL\n unable to open file %s\n", name);
    return loadfail;
  }
  int r = load(f, name, zo, t, h, x, y, z, m, ro, ra, vx, vy, vz);
  std::fclose(f);
  return r;
}

namespace {

// The state to save, as the writer takes it.
struct endstate {
  float zo, t;
  double s, h;
  int r;
  const double *x, *y, *z, *m, *ro, *vx, *vy, *vz;

  bool write(FILE* f) const { return writestate(f, zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz); }
};

enum outcome { saved, notopened, notwritten };

// Writes straight to the named file: for devices, pipes and links to files not yet made,
// where there is no earlier content to protect. `talk` prints " Saving..." once it is open.
outcome putdirect(const char* name, const endstate& st, bool talk, int& err) {
  FILE* f = std::fopen(name, "w");
  if (f == nullptr) {
    err = errno;
    return notopened;
  }
  if (talk) std::printf("\n Saving...");
  bool ok = st.write(f);
  err = errno;
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  return ok ? saved : notwritten;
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

// The safe save: a regular file is replaced only by a complete new one. Prints nothing but
// " Saving..." (when `talk`), once the file to write is open; `err` tells why it failed.
outcome replace(const char* name, const endstate& est, bool talk, int& err) {
  if (*name == '\0') {
    err = ENOENT;
    return notopened;
  }
  // Write through a symbolic link to the file it names, as opening the link would.
  std::string target = name;
  struct stat st;
  bool exists = lstat(name, &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char* real = realpath(name, nullptr);
    if (real == nullptr) return putdirect(name, est, talk, err);
    target = real;
    std::free(real);
    exists = stat(target.c_str(), &st) == 0;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    err = EISDIR;
    return notopened;
  }
  if (exists && !S_ISREG(st.st_mode)) return putdirect(target.c_str(), est, talk, err);

  // Write beside the file, then rename. A file the user may not write is refused as opening
  // it for writing would be.
  if (exists && access(target.c_str(), W_OK) != 0) {
    err = errno;
    return notopened;
  }
  // Signals that end the program are held back while the temporary file exists, so that an
  // interrupt never leaves it behind; they take effect once it is gone. Not while a FIFO or
  // a device is opened or written: that may wait for ever, and a signal must end it.
  heldsignals held;
  size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                     ".orvant-saving-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    err = errno;
    return notopened;
  }
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    err = errno;
    close(fd);
    unlink(temp.c_str());
    return notopened;
  }
  if (talk) std::printf("\n Saving...");
  bool ok = est.write(f);
  err = errno;
  if (ok && fsync(fileno(f)) != 0 && errno != EINVAL) ok = false, err = errno;
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(temp.c_str());
    return notwritten;
  }
  return saved;
}

outcome save(const char* name, const endstate& est, bool talk, int& err) {
  return replace(name, est, talk, err);
}

}  // namespace

int putdat(const char* name, float zo, float t, double s, double h, int r, const double* x,
           const double* y, const double* z, const double* m, const double* ro, const double* vx,
           const double* vy, const double* vz) {
  int err = 0;
  switch (save(name, {zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz}, true, err)) {
    case notopened:
      cannotopen(name);
      return 1;
    case notwritten:
      cannotwrite(name, err);
      return 1;
    case saved:
      break;
  }
  std::printf("done\n");
  return 0;
}

std::string savestate(const char* name, float zo, float t, double s, double h, int r,
                      const double* x, const double* y, const double* z, const double* m,
                      const double* ro, const double* vx, const double* vy, const double* vz) {
  int err = 0;
  switch (save(name, {zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz}, false, err)) {
    case notopened:
      return std::string("unable to open file ") + name + ": " + std::strerror(err);
    case notwritten:
      return std::string("unable to write file ") + name + ": " + std::strerror(err) +
             "; nothing was saved";
    case saved:
      break;
  }
  return "";
}
