#include "bodies/write.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "bodies/passes.h"
#include "bodies/record.h"
#include "bodies/rescue.h"
#include "bodies/table.h"
#include "io/savefile.h"
#include "io/say.h"

namespace bodies {

using namespace io;

namespace {

// A buffer long enough for any number the writer writes: the longest, -DBL_MAX with six
// decimals, takes 317 characters.
constexpr int number_room = 400;

// A value as the writer writes it: six decimals.
std::string fixed(double v) {
  char b[number_room];
  std::snprintf(b, sizeof b, "%f", v);
  return b;
}

// A text read back as the reader reads a field of this type: a double by strtod, a float
// straight by strtof.
template <class real>
real read_back(const char* b) {
  if constexpr (sizeof(real) == sizeof(float))
    return std::strtof(b, nullptr);
  else
    return std::strtod(b, nullptr);
}

// The shortest exponent form that reads back as the same double, or float.
template <class real>
int exponent_form(char* b, real v) {
  constexpr int most = sizeof(real) == sizeof(float) ? 9 : 17;
  int n = 0;
  for (int p = 0; p < most; ++p) {
    n = std::snprintf(b, number_room, "%.*e", p, (double)v);
    if (read_back<real>(b) == v) break;
  }
  return n;
}

// The shortest text of any form that reads back as the very double, or float.
template <class real>
int shortest(char* b, real v) {
  std::to_chars_result got = std::to_chars(b, b + number_room - 1, v);
  *got.ptr = '\0';
  return (int)(got.ptr - b);
}

// A double or float as written: six decimals, or the shortest digits with `exact`; with
// `nonzero`, a value that six decimals would write as 0 is written in exponent form instead.
template <class real>
int put_number(char* b, real v, bool exact, bool nonzero) {
  if (exact) return shortest(b, v);
  int n = std::snprintf(b, number_room, "%f", (double)v);
  if (nonzero && v != 0 && read_back<real>(b) == 0) n = exponent_form(b, v);
  return n;
}

// A value as a message shows it.
std::string shown_value(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// Sets `why` to the refusal of slot `a` (-1: the header) for `field`.
void refuse(failure& why, int a, const char* field, std::string message) {
  why.record = a;
  if (field != nullptr) why.field = field;
  why.message = std::move(message);
}

// One record's eight texts appended to `out`, each "%lf" where the reader takes that text
// back (or the shortest digits with `exact`), else the one value in question in exponent form.
// False when no text of it loads (`why` says why).
bool put_record(std::string& out, int a, const double (&v)[8], bool exact, failure& why) {
  auto slot = [&] { return "slot " + std::to_string(a) + ": "; };
  for (int k = 0; k < 8; ++k) {
    if (!std::isfinite(v[k])) {
      refuse(why, a, record_fields[k],
             slot() + "the " + record_fields[k] + " " + shown_value(v[k]) + " is not finite");
      return false;
    }
  }
  char txt[8][number_room];
  int len[8];
  for (int k = 0; k < 8; ++k) len[k] = put_number(txt[k], v[k], exact, false);
  // The record rule on the mass and density as they would read back.
  double mt = std::strtod(txt[3], nullptr), rt = std::strtod(txt[4], nullptr);
  if (v[4] > 0 && !(rt > 0)) len[4] = exponent_form(txt[4], v[4]), rt = v[4];
  if (beyond_radius_rule(mt, rt) && rt != v[4]) len[4] = exponent_form(txt[4], v[4]), rt = v[4];
  if (beyond_radius_rule(mt, rt) && mt != v[3]) len[3] = exponent_form(txt[3], v[3]), mt = v[3];
  const record_fault fault = check_record(mt, rt);
  if (fault != record_fault::none) {
    refuse(why, a, record_fault_field(fault), slot() + record_fault_text(fault, v[3], v[4]));
    return false;
  }
  for (int k = 0; k < 8; ++k) {
    out += k == 0 ? '\n' : ' ';
    out.append(txt[k], (size_t)len[k]);
  }
  return true;
}

// The run length still to go after st.s, appended to `out`: a text whose float makes the
// continuation, at the step `h_back` as it reads back, run exactly the passes this run had
// left, each candidate counted by the loop's own additions. The plain text (six decimals, or
// the shortest digits) where it does that; else the time half way between the last pass left
// and the next, in six decimals where they do, else in the shortest text of the floats near it
// that does. Where no float can, `note` says so (when given).
void put_rest(std::string& out, const state& st, double h_back, bool exact, std::string* note) {
  const double rest = (double)((ld)st.t - (ld)st.s / (ld)seconds_per_day);
  const long double left = passes_left(st.t, st.s, st.h);
  auto makes = [&](float back) { return passes_left(back, 0, h_back); };
  char plain[number_room];
  const int plain_n =
      exact ? shortest(plain, (float)rest) : std::snprintf(plain, sizeof plain, "%f", rest);
  if (makes(std::strtof(plain, nullptr)) == left) {
    out.append(plain, (size_t)plain_n);
    return;
  }
  char b[number_room];
  int n;
  // Half way between the clock of the last pass left and the next, as the loaded run's clock
  // stands at them; half a step below 0 where none is left. Without a step to count by, the
  // time itself.
  long double half = rest;
  if (h_back > 0 && std::isfinite(left))
    half = left > 0 ? midway_days(left, h_back) : -0.5L * (ld)h_back / (ld)seconds_per_day;
  if (!exact) {
    n = std::snprintf(b, sizeof b, "%f", (double)half);
    if (makes(std::strtof(b, nullptr)) == left) {
      out.append(b, (size_t)n);
      return;
    }
  }
  // The float nearest the half step and its neighbours: the shortest text of those that make
  // the passes left.
  const float near = (float)half;
  char best[number_room];
  int best_n = exact ? shortest(best, near) : exponent_form(best, near);
  bool found = false;
  float below = near, above = near;
  for (int k = 0; k < 4; ++k) {
    for (float f : {k == 0 ? near : above, below}) {
      if (!std::isfinite(f) || makes(f) != left) continue;
      n = exact ? shortest(b, f) : exponent_form(b, f);
      if (!found || n < best_n) std::memcpy(best, b, (size_t)n + 1), best_n = n;
      found = true;
    }
    if (found) break;
    above = std::nextafter(above, INFINITY);
    below = std::nextafter(below, -INFINITY);
  }
  if (found) {
    out.append(best, (size_t)best_n);
    return;
  }
  // No float tells the passes apart here: the plain text, the nearest to the time left.
  out.append(plain, (size_t)plain_n);
  if (note != nullptr) {
    *note = passes_unkept(makes(std::strtof(plain, nullptr)), left);
    // At most 199 characters, the room the note has had.
    if (note->size() > 199) note->resize(199);
  }
}

// The state's text into `text` (emptied first), which grows only where its room is too small.
bool compose(std::string& text, const state& st, bool exact, failure& why, std::string* note) {
  text.clear();
  why = failure{};
  const double rest = (double)((ld)st.t - (ld)st.s / (ld)seconds_per_day);
  if (!std::isfinite(st.zo))
    refuse(why, -1, "zoom", "the zoom " + shown_value(st.zo) + " is not finite");
  else if (!std::isfinite(rest))
    refuse(why, -1, "run length",
           "the run length still to go " + shown_value(rest) + " is not finite");
  else if (!std::isfinite(std::strtof(fixed(rest).c_str(), nullptr)))
    refuse(why, -1, "run length",
           "the run length still to go " + shown_value(rest) + " is beyond the range of a float");
  else if (!std::isfinite(st.h))
    refuse(why, -1, "time step", "the time step " + shown_value(st.h) + " is not finite");
  if (why) return false;
  char b[number_room];
  text.append(b, (size_t)put_number(b, st.zo, exact, true));
  text += ' ';
  char hb[number_room];
  int hn = put_number(hb, st.h, exact, true);
  put_rest(text, st, std::strtod(hb, nullptr), exact, note);
  text += ' ';
  text.append(hb, (size_t)hn);
  for (int a = 0; a <= st.r; ++a) {
    const double v[8] = {st.x[a], st.y[a],  st.z[a],  st.m[a],
                         st.ro[a], st.vx[a], st.vy[a], st.vz[a]};
    if (!put_record(text, a, v, exact, why)) {
      text.clear();
      return false;
    }
  }
  return true;
}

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

// Saves the text `text`; true when saved. `opened`, when given, is called once the file to
// write is open.
bool save(const char* name, const std::string& text, void (*opened)(), unsaved& fail) {
  return savefile(
             name,
             [&](FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); },
             [&] {
               fail.opened = true;
               if (opened != nullptr) opened();
             },
             fail.why) == saved;
}

std::string unloadable(const char* name, const std::string& why) {
  return "unable to save file " + shownname(name) + ": " + why +
         ", so it would not load again; nothing was saved";
}

// The end state's text, its room reserved before the run so that the save need not ask for
// memory.
std::string end_text;

// After a failed save: the end state, in exact digits, to a rescue file; nothing when no text
// of it loads.
void rescue(const char* name, const state& st, save_result& got) {
  try {
    failure why;
    if (!compose(end_text, st, true, why, nullptr)) return;
    got.rescue_file = rescue_file(name, end_text);
  } catch (const std::bad_alloc&) {
    got.rescue_file.clear();
  }
  got.kept = got.rescue_file.empty() ? save_result::rescue::lost : save_result::rescue::made;
}

}  // namespace

std::string state_text(const state& st, failure& why, bool exact, std::string* note) {
  std::string text;
  compose(text, st, exact, why, note);
  return text;
}

failure write_state(FILE* f, const state& st, bool exact, std::string* note) {
  failure why;
  const std::string text = state_text(st, why, exact, note);
  if (why) {
    why.err = EINVAL;
    return why;
  }
  if (std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
      !std::ferror(f))
    return {};
  return system_failure(errno);
}

failure save_state(const char* name, const state& st, bool exact, std::string* note) {
  failure why;
  const std::string text = state_text(st, why, exact, note);
  if (why) {
    why.file = name;
    why.message = unloadable(name, why.message);
    return why;
  }
  unsaved fail;
  if (save(name, text, nullptr, fail)) return {};
  std::string message = fail.opened ? fail.message(name)
                                    : "unable to open file " + shownname(name) + ": " +
                                          std::strerror(fail.why.err);
  failure no = std::move(fail.why);
  no.file = name;
  no.message = std::move(message);
  return no;
}

void reserve_state(int r) {
  // Six decimals of the longest double take 317 characters, a separator one more.
  end_text.reserve((size_t)(r + 2) * 8 * (number_room - 80));
}

failure unopened(const char* name, const std::string& reason) {
  failure f;
  f.file = name;
  f.out = "\n wd=NULL\n unable to open file " + shown_on_stdout(name) + "\n";
  f.message = "unable to open file " + shownname(name) + " for writing: " + reason;
  f.extra = reason;
  return f;
}

save_result putdat(const char* name, const state& st, bool exact, const save_calls& calls) {
  save_result got;
  failure why;
  std::string note;
  bool composed = false;
  try {
    composed = compose(end_text, st, exact, why, &note);
  } catch (const std::bad_alloc&) {
    why = failure{};
  }
  if (!composed) {
    got.got = save_result::stage::no_text;
    if (!why) {  // no memory for the text
      got.why.err = ENOMEM;
      rescue(name, st, got);
      return got;
    }
    got.why = std::move(why);
    got.why.file = name;
    got.why.message = unloadable(name, got.why.message);
    got.why.out = "\n Saving...failed\n " + got.why.message + "\n";
    return got;
  }
  if (!note.empty() && calls.note != nullptr) calls.note(note);
  unsaved fail;
  bool done = false;
  try {
    done = save(name, end_text, calls.opened, fail);
  } catch (const std::bad_alloc&) {
    fail.why = system_failure(ENOMEM, "");
  }
  if (done) return got;
  got.got = fail.opened ? save_result::stage::not_written : save_result::stage::not_opened;
  got.why.err = fail.why.err;
  try {
    if (fail.opened) {
      got.why.message = fail.message(name);
      got.why.out = "failed\n " + got.why.message + "\n";
    } else {
      got.why = unopened(name, fail.why.reason());
      got.why.err = fail.why.err;
    }
    got.why.where = std::move(fail.why.where);
    got.why.file = name;
  } catch (const std::bad_alloc&) {
    got.why = failure{};
    got.why.err = fail.why.err;
  }
  rescue(name, st, got);
  return got;
}

}  // namespace bodies
