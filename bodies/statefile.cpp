#include "bodies/statefile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "bodies/savefile.h"
#include "bodies/say.h"
#include "bodies/table.h"

namespace {

// ---- reading -------------------------------------------------------------------------------

constexpr size_t maxtok = 1024;  // the longest number accepted, in characters
constexpr int ctrlz = 0x1A;      // end-of-file mark of old DOS editors

// A buffered byte source that counts lines, so that a refusal can say where: LF, CRLF and a
// lone CR each end one.
struct source {
  FILE* f = nullptr;
  unsigned char buf[1 << 16];
  size_t n = 0, p = 0;
  bool failed = false;  // a read error, as opposed to the end of the file
  bool ended = false;
  long line = 1;
  bool cr = false;      // the last byte was a CR
  bool marked = false;  // a Ctrl-Z has been seen: nothing but white space may follow
  long long total = 0;  // bytes read

  // Starts over on `file`, in place: the buffer's old bytes are never read again.
  void reset(FILE* file) {
    f = file;
    n = p = 0;
    failed = ended = false;
    line = 1;
    cr = marked = false;
    total = 0;
  }

  int get() {
    if (p == n) {
      if (ended) return EOF;
      n = std::fread(buf, 1, sizeof buf, f);
      p = 0;
      total += (long long)n;
      if (n == 0) {
        ended = true;
        failed = std::ferror(f) != 0;
        return EOF;
      }
    }
    int c = buf[p++];
    if (c == '\r' || (c == '\n' && !cr)) ++line;
    cr = c == '\r';
    return c;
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
    if (c == ctrlz) {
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
  if (c == ctrlz) in.marked = true;
  if (c == EOF && in.failed) return readerror;
  if (late) return aftermark;
  return number;
}

// The token as it may be shown on a terminal: every byte but printable ASCII escaped, long
// ones shortened.
std::string shown(const token& tk) {
  std::string out = escaped(std::string_view(tk.text, tk.len < 40 ? tk.len : 40), true);
  if (tk.len > 40) out += "...";
  return out;
}

const char* const headname[3] = {"zoom", "run length", "time step"};
const char* const fieldname[8] = {"x", "y", "z", "mass", "density", "vx", "vy", "vz"};

// A refusal of the file: its one-line message, on standard output.
void refused(const std::string& message) { say("\n " + message + "\n", message); }

std::string about(const char* name) { return "state file " + shownname(name); }

// Where a refusal points: the header, or body record `rec` (from 1), and a line.
void refuse(const char* name, int rec, long line, const std::string& what) {
  std::string at = rec == 0 ? ", header" : ", body record " + std::to_string(rec);
  refused(about(name) + at + ", line " + std::to_string(line) + ": " + what);
}

// A token whose value is zero though its digits are not all zero: it underflowed.
bool underflowed(const char* s, double v) {
  if (v != 0) return false;
  for (; *s && *s != 'e' && *s != 'E'; ++s)
    if (*s >= '1' && *s <= '9') return true;
  return false;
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
        what = std::string("the ") + field + " " + shown(tk) + " is not finite";
      } else if (single) {
        *fv = std::strtof(tk.text, nullptr);
        if (!std::isfinite(*fv)) what = std::string("the ") + field + " " + shown(tk) +
                                        " is beyond the range of a float";
      } else {
        *dv = std::strtod(tk.text, nullptr);
        if (!std::isfinite(*dv)) what = std::string("the ") + field + " " + shown(tk) +
                                        " is beyond the range of a double";
      }
    }
  }
  if (what.empty()) return true;
  refuse(name, rec, tk.line, what);
  return false;
}

// `size`: the file's size when it was opened, or -1 where it has none (a pipe).
int load(FILE* f, const char* name, long long size, float& zo, float& t, double& h, double* x,
         double* y, double* z, double* m, double* ro, double* ra, double* vx, double* vy,
         double* vz) {
  static source in;  // 64 KiB buffer: kept off the stack
  in.reset(f);
  token tk;
  kind k;

  for (int i = 0; i < 3; ++i) {
    k = next(in, tk);
    if (k == readerror) break;
    if (k == nothing) {
      if (i == 0)
        refused(about(name) + ": the file is empty");
      else
        refuse(name, 0, in.line,
               "only " + std::to_string(i) + " of its 3 numbers (zoom, run length, time step)");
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
  std::string density;  // the density's token as shown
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
      if (got == 4) density = underflowed(tk.text, v[4]) ? shown(tk) : "";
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
    } else if (!density.empty()) {
      std::snprintf(what, sizeof what, "the density %s is too small for a double: it reads as 0",
                    density.c_str());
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
    refused(about(name) + ": read error: " + std::strerror(errno));
    return loadfail;
  }
  if (size >= 0 && in.total != size) {
    refused(about(name) + ": the file changed while it was read (" + std::to_string(size) +
            " bytes when opened, " + std::to_string(in.total) + " read)");
    return loadfail;
  }
  return a - 1;
}

// ---- writing -------------------------------------------------------------------------------

// A value as the writer writes it: six decimals.
std::string fixed(double v) {
  char b[400];  // the longest, -DBL_MAX, takes 317
  std::snprintf(b, sizeof b, "%f", v);
  return b;
}

// The shortest exponent form that reads back as the same double.
std::string exact(double v) {
  char b[40];
  for (int p = 0; p < 17; ++p) {
    std::snprintf(b, sizeof b, "%.*e", p, v);
    if (std::strtod(b, nullptr) == v) break;
  }
  return b;
}

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// One record's eight texts, each "%lf" where the reader takes that text back, else the one
// value in question in exponent form. Empty when no text of it loads (`why` says why).
std::string record(int a, const double (&v)[8], std::string& why) {
  std::string at = "slot " + std::to_string(a) + ": the ";
  for (int k = 0; k < 8; ++k) {
    if (!std::isfinite(v[k])) {
      why = at + fieldname[k] + " " + num(v[k]) + " is not finite";
      return "";
    }
  }
  std::string txt[8];
  for (int k = 0; k < 8; ++k) txt[k] = fixed(v[k]);
  // The reader's rules on the mass and density as they would read back.
  double mt = std::strtod(txt[3].c_str(), nullptr), rt = std::strtod(txt[4].c_str(), nullptr);
  if (v[4] > 0 && !(rt > 0)) txt[4] = exact(v[4]), rt = v[4];
  if (radiusarg(mt, rt) > (ld)FLT_MAX && rt != v[4]) txt[4] = exact(v[4]), rt = v[4];
  if (radiusarg(mt, rt) > (ld)FLT_MAX && mt != v[3]) txt[3] = exact(v[3]), mt = v[3];
  if (mt < 0) {
    why = at + "mass " + num(v[3]) + " is negative";
  } else if (!(rt > 0)) {
    why = at + "density " + num(v[4]) + " is not above zero";
  } else if (radiusarg(mt, rt) > (ld)FLT_MAX) {
    why = at + "mass " + num(v[3]) + " over the density " + num(v[4]) +
          " is too large for the radius rule";
  }
  if (!why.empty()) return "";
  std::string line = "\n" + txt[0];
  for (int k = 1; k < 8; ++k) line += " " + txt[k];
  return line;
}

}  // namespace

std::string statetext(float zo, float t, double s, double h, int r, const double* x,
                      const double* y, const double* z, const double* m, const double* ro,
                      const double* vx, const double* vy, const double* vz, std::string& why) {
  why.clear();
  double rest = (double)((ld)t - (ld)s / 86400.0L);
  std::string text = fixed((double)zo) + " " + fixed(rest) + " " + fixed(h);
  if (!std::isfinite(zo))
    why = "the zoom " + num(zo) + " is not finite";
  else if (!std::isfinite(rest))
    why = "the run length still to go " + num(rest) + " is not finite";
  else if (!std::isfinite(std::strtof(fixed(rest).c_str(), nullptr)))
    why = "the run length still to go " + num(rest) + " is beyond the range of a float";
  else if (!std::isfinite(h))
    why = "the time step " + num(h) + " is not finite";
  for (int a = 0; a <= r && why.empty(); ++a) {
    const double v[8] = {x[a], y[a], z[a], m[a], ro[a], vx[a], vy[a], vz[a]};
    text += record(a, v, why);
  }
  if (!why.empty()) text.clear();
  return text;
}

bool writestate(FILE* f, float zo, float t, double s, double h, int r, const double* x,
                const double* y, const double* z, const double* m, const double* ro,
                const double* vx, const double* vy, const double* vz) {
  std::string why;
  std::string text = statetext(zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz, why);
  if (!why.empty()) {
    errno = EINVAL;
    return false;
  }
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
         !std::ferror(f);
}

int loaddat(FILE* f, const char* name, float& zo, float& t, double& h, double* x, double* y,
            double* z, double* m, double* ro, double* ra, double* vx, double* vy, double* vz) {
  return load(f, name, -1, zo, t, h, x, y, z, m, ro, ra, vx, vy, vz);
}

int getdat(const char* name, float& zo, float& t, double& h, double* x, double* y, double* z,
           double* m, double* ro, double* ra, double* vx, double* vy, double* vz) {
  FILE* f = std::fopen(name, "r");
  if (f == nullptr) {
    std::string why = std::strerror(errno);
    say("\n gd=NULL\n unable to open file " + shown_on_stdout(name) + "\n",
        "unable to open file " + shownname(name) + ": " + why, shownname(name) + ": " + why);
    return loadfail;
  }
  // A regular file is read to its end: what was read must be all it held when opened.
  struct stat st;
  long long size = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
  int r = load(f, name, size, zo, t, h, x, y, z, m, ro, ra, vx, vy, vz);
  std::fclose(f);
  return r;
}

namespace {

// Why a save failed, in words: for a file that could not be opened, which one could not be
// made or opened and the system's reason; for a failed write, the system's reason.
struct failure {
  bool opened = false;  // the failure came after the file to write was open
  int err = 0;
  std::string reason;
  std::string message(const char* name) const {
    return opened ? "unable to write file " + shownname(name) + ": " + reason +
                        "; nothing was saved"
                  : "unable to open file " + shownname(name) + " for writing: " + reason;
  }
};

// Saves the end state's text; true when saved. `talk` prints " Saving..." once the file to
// write is open.
bool save(const char* name, const std::string& text, bool talk, failure& fail) {
  savewhy why;
  saveoutcome done = savefile(
      name,
      [&](FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); },
      [&] {
        fail.opened = true;
        if (talk) std::printf("\n Saving...");
      },
      why);
  if (done == saved) return true;
  fail.err = why.err;
  fail.reason = std::strerror(why.err);
  if (done == notopened && !why.where.empty()) fail.reason = why.where + ": " + fail.reason;
  return false;
}

std::string unloadable(const char* name, const std::string& why) {
  return "unable to save file " + shownname(name) + ": " + why +
         ", so it would not load again; nothing was saved";
}

}  // namespace

int putdat(const char* name, float zo, float t, double s, double h, int r, const double* x,
           const double* y, const double* z, const double* m, const double* ro, const double* vx,
           const double* vy, const double* vz) {
  std::string why;
  std::string text = statetext(zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz, why);
  if (!why.empty()) {
    std::string message = unloadable(name, why);
    say("\n Saving...failed\n " + message + "\n", message);
    return 1;
  }
  failure fail;
  if (save(name, text, true, fail)) {
    std::printf("done\n");
    return 0;
  }
  if (fail.opened)
    say("failed\n " + fail.message(name) + "\n", fail.message(name));
  else
    say("\n wd=NULL\n unable to open file " + shown_on_stdout(name) + "\n", fail.message(name),
        fail.reason);
  return 1;
}

std::string savestate(const char* name, float zo, float t, double s, double h, int r,
                      const double* x, const double* y, const double* z, const double* m,
                      const double* ro, const double* vx, const double* vy, const double* vz) {
  std::string why;
  std::string text = statetext(zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz, why);
  if (!why.empty()) return unloadable(name, why);
  failure fail;
  if (save(name, text, false, fail)) return "";
  return fail.opened ? fail.message(name)
                     : "unable to open file " + shownname(name) + ": " + std::strerror(fail.err);
}
