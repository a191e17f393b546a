#include "bodies/statefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "bodies/table.h"
#include "io/savefile.h"
#include "io/say.h"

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

// One file being read: its source, its name as refusals show it, and the last token read.
struct reader {
  source& in;
  const char* name;
  token tk;
  kind k = nothing;

  reader(source& from, const char* shown) : in(from), name(shown) {}
  kind next() { return k = ::next(in, tk); }
};

// The refusal of a file whose reading failed, with the system's reason.
void readfailed(const char* name) {
  refused(about(name) + ": read error: " + std::strerror(errno));
}

// The header's three numbers. False after printing why the file is refused.
bool header(reader& rd, float& zo, float& t, double& h) {
  for (int i = 0; i < 3; ++i) {
    if (rd.next() == readerror) {
      readfailed(rd.name);
      return false;
    }
    if (rd.k == nothing) {
      if (i == 0)
        refused(about(rd.name) + ": the file is empty");
      else
        refuse(rd.name, 0, rd.in.line,
               "only " + std::to_string(i) + " of its 3 numbers (zoom, run length, time step)");
      return false;
    }
    float fv = 0;
    double dv = 0;
    if (!convert(rd.name, 0, headname[i], rd.k, rd.tk, i < 2, &fv, &dv)) return false;
    if (i == 0) zo = fv;
    if (i == 1) t = fv;
    if (i == 2) h = dv;
  }
  return true;
}

// What reading a body record came to.
enum class got { record, end, refusal };

// Body record a + 1 into `v` in the order of the file: got::record for all eight numbers,
// got::end at the end of the file before its first, else got::refusal after printing why.
// `first` is the line of its first number; `tiny` the density's token as shown where it
// underflowed to 0, else empty.
got body(reader& rd, int a, double (&v)[8], long& first, std::string& tiny) {
  int n = 0;
  for (; n < 8; ++n) {
    if (rd.next() == readerror) {
      readfailed(rd.name);
      return got::refusal;
    }
    if (rd.k == nothing) break;
    if (n == 0) {
      first = rd.tk.line;
      if (a == cap) {
        refuse(rd.name, a + 1, first, "more than " + std::to_string(cap) + " body records");
        return got::refusal;
      }
    }
    if (!convert(rd.name, a + 1, fieldname[n], rd.k, rd.tk, false, nullptr, &v[n]))
      return got::refusal;
    if (n == 4) tiny = underflowed(rd.tk.text, v[4]) ? shown(rd.tk) : "";
  }
  if (n == 0) return got::end;  // the end of the file after a whole record
  if (n < 8) {
    char what[64];
    std::snprintf(what, sizeof what, "only %d of its 8 numbers", n);
    refuse(rd.name, a + 1, first, what);
    return got::refusal;
  }
  return got::record;
}

// What the rules on the mass and the density find wrong with a record read, or "" for none.
std::string unfit(const double (&v)[8], const std::string& tiny) {
  char what[160];
  if (v[3] < 0) {
    std::snprintf(what, sizeof what, "the mass %g is negative", v[3]);
  } else if (!tiny.empty()) {
    std::snprintf(what, sizeof what, "the density %s is too small for a double: it reads as 0",
                  tiny.c_str());
  } else if (!(v[4] > 0)) {
    std::snprintf(what, sizeof what, "the density %g is not above zero", v[4]);
  } else if (radiusarg(v[3], v[4]) > (ld)FLT_MAX) {
    std::snprintf(what, sizeof what,
                  "the mass %g over the density %g is too large for the radius rule", v[3],
                  v[4]);
  } else {
    what[0] = '\0';
  }
  return what;
}

// A record into slot a of the columns a state file stores (in its order), with its radius.
void store(int a, const double (&v)[8], double* const (&columns)[8], double* ra) {
  for (int k = 0; k < 8; ++k) columns[k][a] = v[k];
  ra[a] = radius(v[3], v[4]);
}

// A regular file must have been read whole as it was when opened: `size` bytes, or -1 where it
// has no size (a pipe). False after printing why the file is refused.
bool complete(const reader& rd, long long size) {
  if (size < 0 || rd.in.total == size) return true;
  refused(about(rd.name) + ": the file changed while it was read (" + std::to_string(size) +
          " bytes when opened, " + std::to_string(rd.in.total) + " read)");
  return false;
}

// `size`: the file's size when it was opened, or -1 where it has none.
int load(FILE* f, const char* name, long long size, float& zo, float& t, double& h, double* x,
         double* y, double* z, double* m, double* ro, double* ra, double* vx, double* vy,
         double* vz) {
  static source in;  // 64 KiB buffer: kept off the stack
  in.reset(f);
  reader rd{in, name};
  if (!header(rd, zo, t, h)) return loadfail;
  double* const columns[8] = {x, y, z, m, ro, vx, vy, vz};
  int a = 0;
  for (;; ++a) {
    double v[8];
    long first = 0;
    std::string tiny;
    const got g = body(rd, a, v, first, tiny);
    if (g == got::refusal) return loadfail;
    if (g == got::end) break;
    const std::string what = unfit(v, tiny);
    if (!what.empty()) {
      refuse(name, a + 1, first, what);
      return loadfail;
    }
    store(a, v, columns, ra);
  }
  if (!complete(rd, size)) return loadfail;
  return a - 1;
}

// ---- writing -------------------------------------------------------------------------------

// A buffer long enough for any number the writer writes: the longest, -DBL_MAX with six
// decimals, takes 317 characters.
constexpr int numlen = 400;

// A value as the writer writes it: six decimals.
std::string fixed(double v) {
  char b[numlen];
  std::snprintf(b, sizeof b, "%f", v);
  return b;
}

// A text read back as the reader reads a field of this type: a double by strtod, a float
// straight by strtof.
template <class real>
real readback(const char* b) {
  if constexpr (sizeof(real) == sizeof(float))
    return std::strtof(b, nullptr);
  else
    return std::strtod(b, nullptr);
}

// The shortest exponent form that reads back as the same double, or float.
template <class real>
int exact(char* b, real v) {
  constexpr int most = sizeof(real) == sizeof(float) ? 9 : 17;
  int n = 0;
  for (int p = 0; p < most; ++p) {
    n = std::snprintf(b, numlen, "%.*e", p, (double)v);
    if (readback<real>(b) == v) break;
  }
  return n;
}

// The shortest text of any form that reads back as the very double, or float.
template <class real>
int shortest(char* b, real v) {
  std::to_chars_result got = std::to_chars(b, b + numlen - 1, v);
  *got.ptr = '\0';
  return (int)(got.ptr - b);
}

// A double or float as written: six decimals, or the shortest digits in exact mode; with
// `nonzero`, a value that six decimals would write as 0 is written in exponent form instead.
template <class real>
int putnum(char* b, real v, bool exactmode, bool nonzero) {
  if (exactmode) return shortest(b, v);
  int n = std::snprintf(b, numlen, "%f", (double)v);
  if (nonzero && v != 0 && readback<real>(b) == 0) n = exact(b, v);
  return n;
}

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// One record's eight texts appended to `out`, each "%lf" where the reader takes that text
// back (or the shortest digits in exact mode), else the one value in question in exponent
// form. False when no text of it loads (`why` says why).
bool record(std::string& out, int a, const double (&v)[8], bool exactmode, std::string& why) {
  auto at = [&] { return "slot " + std::to_string(a) + ": the "; };
  for (int k = 0; k < 8; ++k) {
    if (!std::isfinite(v[k])) {
      why = at() + fieldname[k] + " " + num(v[k]) + " is not finite";
      return false;
    }
  }
  char txt[8][numlen];
  int len[8];
  for (int k = 0; k < 8; ++k) len[k] = putnum(txt[k], v[k], exactmode, false);
  // The reader's rules on the mass and density as they would read back.
  double mt = std::strtod(txt[3], nullptr), rt = std::strtod(txt[4], nullptr);
  if (v[4] > 0 && !(rt > 0)) len[4] = exact(txt[4], v[4]), rt = v[4];
  if (radiusarg(mt, rt) > (ld)FLT_MAX && rt != v[4]) len[4] = exact(txt[4], v[4]), rt = v[4];
  if (radiusarg(mt, rt) > (ld)FLT_MAX && mt != v[3]) len[3] = exact(txt[3], v[3]), mt = v[3];
  if (mt < 0) {
    why = at() + "mass " + num(v[3]) + " is negative";
  } else if (!(rt > 0)) {
    why = at() + "density " + num(v[4]) + " is not above zero";
  } else if (radiusarg(mt, rt) > (ld)FLT_MAX) {
    why = at() + "mass " + num(v[3]) + " over the density " + num(v[4]) +
          " is too large for the radius rule";
  }
  if (!why.empty()) return false;
  for (int k = 0; k < 8; ++k) {
    out += k == 0 ? '\n' : ' ';
    out.append(txt[k], (size_t)len[k]);
  }
  return true;
}

// The run length still to go, appended to `out`: a text whose float makes the continuation,
// at the step `hback` as it reads back, run exactly the passes this run had left. Today's text
// (six decimals, or the shortest digits) where it does that; else half a step beyond the last
// pass left, in six decimals where they do, else in the shortest text that does. Where no
// float can, `note` says so (when given).
void putrest(std::string& out, float t, double s, double h, double hback, bool exactmode,
             std::string* note) {
  const double rest = (double)((ld)t - (ld)s / (ld)seconds_per_day);
  const long double left = passes_left(t, s, h);
  auto makes = [&](float back) { return passes_left(back, 0, hback); };
  char plain[numlen];
  const int plainn =
      exactmode ? shortest(plain, (float)rest) : std::snprintf(plain, sizeof plain, "%f", rest);
  if (makes(std::strtof(plain, nullptr)) == left) {
    out.append(plain, (size_t)plainn);
    return;
  }
  char b[numlen];
  int n;
  long double half = rest;  // without a step to count by, the time itself
  if (hback > 0 && std::isfinite(left)) half = (left - 0.5L) * (ld)hback / (ld)seconds_per_day;
  if (!exactmode) {
    n = std::snprintf(b, sizeof b, "%f", (double)half);
    if (makes(std::strtof(b, nullptr)) == left) {
      out.append(b, (size_t)n);
      return;
    }
  }
  // The float nearest the half step and its neighbours: the shortest text of those that make
  // the passes left.
  const float near = (float)half;
  char best[numlen];
  int bestn = exactmode ? shortest(best, near) : exact(best, near);
  bool found = false;
  float below = near, above = near;
  for (int k = 0; k < 4; ++k) {
    for (float f : {k == 0 ? near : above, below}) {
      if (!std::isfinite(f) || makes(f) != left) continue;
      n = exactmode ? shortest(b, f) : exact(b, f);
      if (!found || n < bestn) std::memcpy(best, b, (size_t)n + 1), bestn = n;
      found = true;
    }
    if (found) break;
    above = std::nextafter(above, INFINITY);
    below = std::nextafter(below, -INFINITY);
  }
  if (found) {
    out.append(best, (size_t)bestn);
    return;
  }
  // No float tells the passes apart here: the plain text, the nearest to the time left.
  out.append(plain, (size_t)plainn);
  if (note != nullptr) {
    char say[200];
    std::snprintf(say, sizeof say,
                  "the run length as written makes %.0Lf passes, not %.0Lf: at this step, a "
                  "float of days cannot tell them apart",
                  makes(std::strtof(plain, nullptr)), left);
    *note = say;
  }
}

// The state's text into `text` (emptied first), which grows only where its room is too small.
bool compose(std::string& text, float zo, float t, double s, double h, int r, const double* x,
             const double* y, const double* z, const double* m, const double* ro,
             const double* vx, const double* vy, const double* vz, bool exactmode,
             std::string& why, std::string* note) {
  text.clear();
  why.clear();
  const double rest = (double)((ld)t - (ld)s / (ld)seconds_per_day);
  if (!std::isfinite(zo))
    why = "the zoom " + num(zo) + " is not finite";
  else if (!std::isfinite(rest))
    why = "the run length still to go " + num(rest) + " is not finite";
  else if (!std::isfinite(std::strtof(fixed(rest).c_str(), nullptr)))
    why = "the run length still to go " + num(rest) + " is beyond the range of a float";
  else if (!std::isfinite(h))
    why = "the time step " + num(h) + " is not finite";
  if (!why.empty()) return false;
  char b[numlen];
  text.append(b, (size_t)putnum(b, zo, exactmode, true));
  text += ' ';
  char hb[numlen];
  int hn = putnum(hb, h, exactmode, true);
  putrest(text, t, s, h, std::strtod(hb, nullptr), exactmode, note);
  text += ' ';
  text.append(hb, (size_t)hn);
  for (int a = 0; a <= r; ++a) {
    const double v[8] = {x[a], y[a], z[a], m[a], ro[a], vx[a], vy[a], vz[a]};
    if (!record(text, a, v, exactmode, why)) {
      text.clear();
      return false;
    }
  }
  return true;
}

}  // namespace

// Counted addition by addition up to about four million passes, beyond that by division.
long double passes_left(float t, double s, double h) {
  if (!pass_due(t, s)) return 0;
  if (!(h > 0)) return INFINITY;
  const long double estimate = std::floor(((ld)run_span(t) - (ld)s) / (ld)h) + 1;
  constexpr long counted = 1L << 22;
  if (estimate > counted) return estimate;
  long n = 0;
  while (pass_due(t, s) && n <= 2 * counted) {
    s = (double)((ld)s + (ld)h);
    ++n;
  }
  return n > 2 * counted ? estimate : (long double)n;
}

std::string statetext(float zo, float t, double s, double h, int r, const double* x,
                      const double* y, const double* z, const double* m, const double* ro,
                      const double* vx, const double* vy, const double* vz, std::string& why,
                      bool exactmode, std::string* note) {
  std::string text;
  compose(text, zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz, exactmode, why, note);
  return text;
}

bool writestate(FILE* f, float zo, float t, double s, double h, int r, const double* x,
                const double* y, const double* z, const double* m, const double* ro,
                const double* vx, const double* vy, const double* vz, bool exactmode,
                std::string* note) {
  std::string why;
  std::string text = statetext(zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz, why, exactmode, note);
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

// A save that failed: whether the file to write was open by then, and why.
struct unsaved {
  bool opened = false;
  failure why;
  std::string message(const char* name) const {
    return opened ? "unable to write file " + shownname(name) + ": " + why.reason() +
                        "; nothing was saved"
                  : "unable to open file " + shownname(name) + " for writing: " + why.reason();
  }
};

// Saves the end state's text; true when saved. `talk` prints " Saving..." once the file to
// write is open.
bool save(const char* name, const std::string& text, bool talk, unsaved& fail) {
  return savefile(
             name,
             [&](FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); },
             [&] {
               fail.opened = true;
               if (talk) std::printf("\n Saving...");
             },
             fail.why) == saved;
}

std::string unloadable(const char* name, const std::string& why) {
  return "unable to save file " + shownname(name) + ": " + why +
         ", so it would not load again; nothing was saved";
}

}  // namespace

namespace {

// The end state's text, its room reserved before the run so that the save need not ask for
// memory.
std::string endtext;

// Writes `text` to a new file of its own, replacing nothing: beside the output `name` when
// that is a regular file (or a new one) in a directory that still exists, else in the
// temporary directory. Returns its name, or "" when neither worked.
std::string rescue(const char* name, const std::string& text) {
  std::string base = name, dir = ".";
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : base.substr(0, slash);
    base = base.substr(slash + 1);
  }
  if (base.empty()) base = program_invocation_short_name;
  struct stat st;
  bool beside = *name != '\0' && (stat(name, &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT);
  const char* tmp = std::getenv("TMPDIR");
  std::string dirs[2] = {beside ? dir : "", tmp != nullptr && *tmp == '/' ? tmp : "/tmp"};
  for (const std::string& d : dirs) {
    if (d.empty()) continue;
    for (int k = 0; k < 100; ++k) {
      std::string path = d + "/" + base + ".rescued-" + std::to_string(getpid()) +
                         (k ? "-" + std::to_string(k) : "") + ".dat";
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) break;
      size_t done = 0;
      while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
      }
      bool ok = done == text.size() && fsync(fd) == 0;
      if (close(fd) != 0) ok = false;
      if (ok) return path;
      unlink(path.c_str());
      break;
    }
  }
  return "";
}

// After a save that failed: the end state, in exact digits, to a rescue file, said on
// standard error.
void rescued(const char* name, float zo, float t, double s, double h, int r, const double* x,
             const double* y, const double* z, const double* m, const double* ro,
             const double* vx, const double* vy, const double* vz) {
  std::fflush(stdout);
  std::string where;
  try {
    std::string why;
    if (!compose(endtext, zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz, true, why, nullptr))
      return;
    where = rescue(name, endtext);
  } catch (const std::bad_alloc&) {
    where.clear();
  }
  if (where.empty())
    std::fprintf(stderr, "%s: the end state could not be rescued to a file either\n",
                 program_invocation_short_name);
  else
    std::fprintf(stderr, "%s: the end state is rescued, in exact digits, to %s\n",
                 program_invocation_short_name, shownname(where.c_str()).c_str());
}

}  // namespace

void reservestate(int r) {
  // Six decimals of the longest double take 317 characters, a separator one more.
  endtext.reserve((size_t)(r + 2) * 8 * (numlen - 80));
}

int putdat(const char* name, float zo, float t, double s, double h, int r, const double* x,
           const double* y, const double* z, const double* m, const double* ro, const double* vx,
           const double* vy, const double* vz, bool exactmode) {
  std::string why, note;
  bool composed = false;
  try {
    composed = compose(endtext, zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz, exactmode, why, &note);
  } catch (const std::bad_alloc&) {
    why.clear();
  }
  if (!composed) {
    if (why.empty()) {
      std::printf("\n Saving...failed\n unable to save file %s: %s; nothing was saved\n", name,
                  std::strerror(ENOMEM));
      rescued(name, zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz);
      return 1;
    }
    std::string message = unloadable(name, why);
    say("\n Saving...failed\n " + message + "\n", message);
    return 1;
  }
  if (!note.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, note.c_str());
  }
  unsaved fail;
  bool done = false;
  try {
    done = save(name, endtext, true, fail);
  } catch (const std::bad_alloc&) {
    fail.why = system_failure(ENOMEM, "");
  }
  if (done) {
    std::printf("done\n");
    return 0;
  }
  try {
    if (fail.opened)
      say("failed\n " + fail.message(name) + "\n", fail.message(name));
    else
      say("\n wd=NULL\n unable to open file " + shown_on_stdout(name) + "\n", fail.message(name),
          fail.why.reason());
  } catch (const std::bad_alloc&) {
    if (fail.opened) {
      std::printf("failed\n");
    } else {
      std::fputs("\n wd=NULL\n unable to open file ", stdout);
      put_on_stdout(name);
      std::fputs("\n", stdout);
    }
  }
  rescued(name, zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz);
  return 1;
}

std::string savestate(const char* name, float zo, float t, double s, double h, int r,
                      const double* x, const double* y, const double* z, const double* m,
                      const double* ro, const double* vx, const double* vy, const double* vz,
                      bool exactmode, std::string* note) {
  std::string why;
  std::string text = statetext(zo, t, s, h, r, x, y, z, m, ro, vx, vy, vz, why, exactmode, note);
  if (!why.empty()) return unloadable(name, why);
  unsaved fail;
  if (save(name, text, false, fail)) return "";
  if (fail.opened) return fail.message(name);
  return "unable to open file " + shownname(name) + ": " + std::strerror(fail.why.err);
}
