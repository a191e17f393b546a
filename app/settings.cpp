/*
 * Turns the process environment into a settings struct by walking one table whose rows pair a
 * variable's name with the function that parses and stores its value. A single helper does the
 * lookup, the call and the refusal, and both public readers go through it, so a variable is judged
 * alike whichever reader asks. The walk stops at the first refused value, which leaves the later
 * rows at their defaults.
 */
#include "app/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/say.h"
#include "sim/pool.h"

namespace {

// A positive whole number in decimal digits only, capped at `most`; -1 for anything else.
long whole_number(const char* v, long most) {
  long n = 0;
  for (const char* c = v; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    n = n * 10 + (*c - '0');
    // Capping after each digit, not once at the end, keeps n * 10 from overflowing on a long run
    // of digits. With most = 1000, "4096" goes 4, 40, 409, 4096 and is cut to 1000.
    if (n > most) n = most;
  }
  // Zero is refused here, "000" included; a sign or a space has already failed the digit test.
  return n > 0 ? n : -1;
}

// "0" or "1" into `flag`; false for anything else.
bool zero_or_one(const char* v, bool& flag) {
  if (std::strcmp(v, "0") != 0 && std::strcmp(v, "1") != 0) return false;
  flag = v[0] == '1';
  return true;
}

bool take_display(const char* v, settings& set) {
  for (const char* name : {"window", "terminal", "memory"})
    if (std::strcmp(v, name) == 0) {
      set.display = v;
      return true;
    }
  return false;
}

bool take_snapshot(const char* v, settings& set) {
  set.snapshot = v;
  return true;
}

bool take_threads(const char* v, settings& set) {
  const long n = whole_number(v, maxthreads);
  set.threads = n > 0 ? (int)n : 0;
  return n > 0;
}

bool take_hold(const char* v, settings& set) { return zero_or_one(v, set.hold); }

bool take_progress(const char* v, settings& set) { return zero_or_one(v, set.progress); }

bool take_pace(const char* v, settings& set) {
  char* end = nullptr;
  const double n = std::strtod(v, &end);
  // The end test refuses trailing text such as "5x". Writing !(n > 0) instead of n <= 0 also
  // refuses NaN, and isfinite refuses "inf" and values too large for a double, such as "1e999".
  if (*end != '\0' || !(n > 0) || !std::isfinite(n)) return false;
  set.pace = n;
  return true;
}

bool take_exact(const char* v, settings& set) { return zero_or_one(v, set.exact); }

bool take_log(const char* v, settings& set) {
  set.log = v;
  return true;
}

bool take_log_every(const char* v, settings& set) {
  // A refused value has already put -1 in the field, so the false return must be heeded.
  set.log_every = whole_number(v, 1000000000L);
  return set.log_every > 0;
}

bool take_movie(const char* v, settings& set) {
  set.movie = v;
  return true;
}

bool take_movie_every(const char* v, settings& set) {
  set.movie_every = whole_number(v, 1000000000L);
  return set.movie_every > 0;
}

// Each variable: its name, what it takes (for the refusal), and what stores a value of its
// kind, false for any other. A path takes any value.
struct variable {
  const char* name;
  const char* takes;
  bool (*take)(const char* value, settings& set);
};

// Row order decides which of several bad values is reported: with both ORVANT_THREADS and
// ORVANT_PACE wrong, only the first is named.
const variable variables[] = {
    {.name = "ORVANT_DISPLAY", .takes = "window, terminal or memory", .take = take_display},
    {.name = "ORVANT_SNAPSHOT", .takes = "a file name", .take = take_snapshot},
    {.name = "ORVANT_THREADS", .takes = "a positive whole number of threads",
     .take = take_threads},
    {.name = "ORVANT_HOLD", .takes = "0 or 1", .take = take_hold},
    {.name = "ORVANT_PROGRESS", .takes = "0 or 1", .take = take_progress},
    {.name = "ORVANT_PACE", .takes = "a number of passes per second above 0",
     .take = take_pace},
    {.name = "ORVANT_EXACT", .takes = "0 or 1", .take = take_exact},
    {.name = "ORVANT_LOG", .takes = "a file name", .take = take_log},
    {.name = "ORVANT_LOG_EVERY", .takes = "a positive whole number of passes",
     .take = take_log_every},
    {.name = "ORVANT_MOVIE", .takes = "a file name", .take = take_movie},
    {.name = "ORVANT_MOVIE_EVERY", .takes = "a positive whole number of passes",
     .take = take_movie_every},
};

int read_one(const variable& var, settings& set) {
  const char* v = std::getenv(var.name);
  // The tests run left to right, so a take function never receives null or an empty string.
  if (v == nullptr || *v == '\0' || var.take(v, set)) return 0;
  // Flushes buffered standard output first, so that earlier text keeps its place ahead of the
  // refusal when both streams share a terminal or file.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s must be %s, not \"%s\"\n", program_invocation_short_name,
               var.name, var.takes, shownname(v).c_str());
  return 2;
}

}  // namespace

int read_settings(settings& set) {
  for (const variable& var : variables)
    if (read_one(var, set) != 0) return 2;
  return 0;
}

int read_setting(const char* name, settings& set) {
  // A name without a row falls out of the loop and returns 0 with set untouched.
  for (const variable& var : variables)
    if (std::strcmp(var.name, name) == 0) return read_one(var, set);
  return 0;
}
