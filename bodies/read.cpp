#include "bodies/read.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "bodies/record.h"
#include "bodies/table.h"
#include "io/say.h"

namespace bodies {

using namespace io;

namespace {

constexpr size_t max_token = 1024;  // the longest number accepted, in characters
constexpr int ctrl_z = 0x1A;        // end-of-file mark of old DOS editors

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

enum kind { number, nothing, too_long, read_error, after_mark };

struct token {
  long line = 0;
  size_t len = 0;
  char text[max_token + 1];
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
    if (c == EOF) return in.failed ? read_error : nothing;
    if (c == ctrl_z) {
      in.marked = true;
    } else if (!space(c)) {
      break;
    }
  }
  bool late = in.marked;  // the token begins after a Ctrl-Z
  tk.line = in.line;
  tk.len = 0;
  while (c != EOF && !space(c) && c != ctrl_z) {
    if (tk.len == max_token) return too_long;
    tk.text[tk.len++] = (char)c;
    c = in.get();
  }
  tk.text[tk.len] = '\0';
  if (c == ctrl_z) in.marked = true;
  if (c == EOF && in.failed) return read_error;
  if (late) return after_mark;
  return number;
}

// The token as it may be shown on a terminal: every byte but printable ASCII escaped, long
// ones shortened.
std::string shown(const token& tk) {
  std::string out = escaped(std::string_view(tk.text, tk.len < 40 ? tk.len : 40), true);
  if (tk.len > 40) out += "...";
  return out;
}

const char* const header_fields[3] = {"zoom", "run length", "time step"};

std::string about(const char* name) { return "state file " + shownname(name); }

// A refusal of the file `name` in one line: after a blank line on standard output, and on
// standard error where that is another file.
failure refused(const char* name, const std::string& message) {
  failure f;
  f.file = name;
  f.message = message;
  f.out = "\n " + message + "\n";
  return f;
}

// A refusal that points into the file: the header (record -1) or body record `rec` (from 0),
// a line, and the field at fault, when one is.
failure refuse(const char* name, int rec, long line, const char* field, const std::string& what) {
  std::string at = rec < 0 ? ", header" : ", body record " + std::to_string(rec + 1);
  failure f = refused(name, about(name) + at + ", line " + std::to_string(line) + ": " + what);
  f.record = rec;
  f.line = line;
  if (field != nullptr) f.field = field;
  return f;
}

// A token whose value is zero though its digits are not all zero: it underflowed.
bool underflowed(const char* s, double v) {
  if (v != 0) return false;
  for (; *s && *s != 'e' && *s != 'E'; ++s)
    if (*s >= '1' && *s <= '9') return true;
  return false;
}

// Checks one token of record `rec` and converts it; `single` reads it straight into a float.
// An empty failure, or the refusal.
failure convert(const char* name, int rec, const char* field, kind k, const token& tk,
                bool single, float* fv, double* dv) {
  std::string what;
  switch (k) {
    case too_long:
      what = "a number longer than " + std::to_string(max_token) + " characters";
      break;
    case after_mark:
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
  if (what.empty()) return {};
  return refuse(name, rec, tk.line, field, what);
}

// One file being read: its source, its name as refusals show it, and the last token read.
struct reader {
  source& in;
  const char* name;
  token tk;
  kind k = nothing;

  reader(source& from, const char* shown) : in(from), name(shown) {}
  kind next() { return k = bodies::next(in, tk); }
};

// The refusal of a file whose reading failed, with the system's reason.
failure read_failed(const char* name) {
  const int err = errno;
  failure f = refused(name, about(name) + ": read error: " + std::strerror(err));
  f.err = err;
  return f;
}

// The header's three numbers into `st`. An empty failure, or why the file is refused.
failure header(reader& rd, state& st) {
  for (int i = 0; i < 3; ++i) {
    if (rd.next() == read_error) return read_failed(rd.name);
    if (rd.k == nothing) {
      if (i == 0) return refused(rd.name, about(rd.name) + ": the file is empty");
      return refuse(rd.name, -1, rd.in.line, nullptr,
                    "only " + std::to_string(i) +
                        " of its 3 numbers (zoom, run length, time step)");
    }
    float fv = 0;
    double dv = 0;
    if (failure why = convert(rd.name, -1, header_fields[i], rd.k, rd.tk, i < 2, &fv, &dv))
      return why;
    if (i == 0) st.zo = fv;
    if (i == 1) st.t = fv;
    if (i == 2) st.h = dv;
  }
  return {};
}

// What reading a body record came to.
enum class got { record, end, refusal };

// Body record `a` (from 0) into `v` in the order of the file: got::record for all eight
// numbers, got::end at the end of the file before its first, else got::refusal with `why`.
// `first` is the line of its first number; `tiny` the density's token as shown where it
// underflowed to 0, else empty.
got body(reader& rd, int a, double (&v)[8], long& first, std::string& tiny, failure& why) {
  int n = 0;
  for (; n < 8; ++n) {
    if (rd.next() == read_error) {
      why = read_failed(rd.name);
      return got::refusal;
    }
    if (rd.k == nothing) break;
    if (n == 0) {
      first = rd.tk.line;
      if (a == cap) {
        why = refuse(rd.name, a, first, nullptr,
                     "more than " + std::to_string(cap) + " body records");
        return got::refusal;
      }
    }
    why = convert(rd.name, a, record_fields[n], rd.k, rd.tk, false, nullptr, &v[n]);
    if (why) return got::refusal;
    if (n == 4) tiny = underflowed(rd.tk.text, v[4]) ? shown(rd.tk) : "";
  }
  if (n == 0) return got::end;  // the end of the file after a whole record
  if (n < 8) {
    why = refuse(rd.name, a, first, nullptr, "only " + std::to_string(n) + " of its 8 numbers");
    return got::refusal;
  }
  return got::record;
}

// What the record rule finds wrong with a record read, or "" for nothing; `field` is then the
// field at fault, or null for both.
std::string unfit(const double (&v)[8], const std::string& tiny, const char*& field) {
  const record_fault fault = check_record(v[3], v[4]);
  field = record_fault_field(fault);
  if (fault == record_fault::density_not_above_zero && !tiny.empty())
    return "the density " + tiny + " is too small for a double: it reads as 0";
  return record_fault_text(fault, v[3], v[4]);
}

// A record into slot a of the columns a state file stores (in its order), with its radius.
void store(int a, const double (&v)[8], const std::array<double*, 8>& columns, double* ra) {
  for (int k = 0; k < 8; ++k) columns[k][a] = v[k];
  ra[a] = radius(v[3], v[4]);
}

// A regular file must have been read whole as it was when opened: `size` bytes, or -1 where it
// has no size (a pipe). An empty failure, or why the file is refused.
failure complete(const reader& rd, long long size) {
  if (size < 0 || rd.in.total == size) return {};
  return refused(rd.name, about(rd.name) + ": the file changed while it was read (" +
                              std::to_string(size) + " bytes when opened, " +
                              std::to_string(rd.in.total) + " read)");
}

// `size`: the file's size when it was opened, or -1 where it has none.
failure load(FILE* f, const char* name, long long size, state& st) {
  st.r = -1;
  static source in;  // 64 KiB buffer: kept off the stack
  in.reset(f);
  reader rd{in, name};
  if (failure why = header(rd, st)) return why;
  const std::array<double*, 8> columns = st.stored();
  int a = 0;
  for (;; ++a) {
    double v[8];
    long first = 0;
    std::string tiny;
    failure why;
    const got g = body(rd, a, v, first, tiny, why);
    if (g == got::refusal) return why;
    if (g == got::end) break;
    const char* field = nullptr;
    const std::string what = unfit(v, tiny, field);
    if (!what.empty()) return refuse(name, a, first, field, what);
    store(a, v, columns, st.ra);
  }
  if (failure why = complete(rd, size)) return why;
  st.r = a - 1;
  return {};
}

}  // namespace

failure load_state(FILE* f, const char* name, state& st) { return load(f, name, -1, st); }

failure getdat(const char* name, state& st, int outfd) {
  st.r = -1;
  FILE* f = std::fopen(name, "r");
  if (f == nullptr) {
    failure no = system_failure(errno);
    const std::string why = std::strerror(no.err);
    no.file = name;
    no.out = "\n gd=NULL\n unable to open file " + shown_on(outfd, name) + "\n";
    no.message = "unable to open file " + shownname(name) + ": " + why;
    no.extra = shownname(name) + ": " + why;
    return no;
  }
  // A regular file is read to its end: what was read must be all it held when opened.
  struct stat sb;
  long long size = fstat(fileno(f), &sb) == 0 && S_ISREG(sb.st_mode) ? (long long)sb.st_size : -1;
  failure why = load(f, name, size, st);
  std::fclose(f);
  return why;
}

}  // namespace bodies
