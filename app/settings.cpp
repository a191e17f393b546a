#include "app/settings.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/env.h"
#include "io/say.h"
#include "sim/pool.h"

namespace app {

using namespace bodies;
using namespace io;

using sim::find_scheme;
using sim::max_threads;

namespace {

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

// The largest of each whole-number setting, which the README and the refusal name.
static_assert(max_threads == 64, "ORVANT_THREADS's limit is named in its refusal and the README");
constexpr long most_spacing = 1000000000L;  // passes between the log's rows or the movie's frames

bool take_threads(const char* v, settings& set) {
  const long n = whole_number(v, max_threads);
  set.threads = n > 0 ? (int)n : 0;
  return n > 0;
}

bool take_hold(const char* v, settings& set) { return zero_or_one(v, set.hold); }

bool take_progress(const char* v, settings& set) { return zero_or_one(v, set.progress); }

bool take_pace(const char* v, settings& set) {
  double n = 0;
  if (!real_number(v, n) || !(n > 0)) return false;
  set.pace = n;
  return true;
}

bool take_exact(const char* v, settings& set) { return zero_or_one(v, set.exact); }

// Passes between two rows, blocks or frames.
bool take_spacing(const char* v, long& every) {
  every = whole_number(v, most_spacing);
  return every > 0;
}

bool take_log(const char* v, settings& set) {
  set.log = v;
  return true;
}

bool take_log_every(const char* v, settings& set) { return take_spacing(v, set.log_every); }

bool take_track(const char* v, settings& set) {
  set.track = v;
  return true;
}

bool take_track_every(const char* v, settings& set) { return take_spacing(v, set.track_every); }

bool take_movie(const char* v, settings& set) {
  set.movie = v;
  return true;
}

bool take_scheme(const char* v, settings& set) {
  const scheme* sc = find_scheme(v);
  if (sc != nullptr) set.sc = sc;
  return sc != nullptr;
}

// A finite decimal number of 0 or more (the one reading of a real number): the softening in
// metres.
bool take_softening(const char* v, settings& set) {
  double n = 0;
  if (!real_number(v, n) || !(n >= 0)) return false;
  set.softening = n;
  return true;
}

bool take_merge(const char* v, settings& set) { return zero_or_one(v, set.merging); }

bool take_movie_every(const char* v, settings& set) { return take_spacing(v, set.movie_every); }

// Each variable: its name, what it takes (for the refusal), and what stores a value of its
// kind, false for any other. A path takes any value.
struct variable {
  const char* name;
  const char* takes;
  bool (*take)(const char* value, settings& set);
};

const variable variables[] = {
    {.name = "ORVANT_DISPLAY", .takes = "window, terminal or memory", .take = take_display},
    {.name = "ORVANT_SNAPSHOT", .takes = "a file name", .take = take_snapshot},
    {.name = "ORVANT_THREADS", .takes = "a whole number of threads from 1 to 64",
     .take = take_threads},
    {.name = "ORVANT_HOLD", .takes = "0 or 1", .take = take_hold},
    {.name = "ORVANT_PROGRESS", .takes = "0 or 1", .take = take_progress},
    {.name = "ORVANT_PACE", .takes = "a number of passes per second above 0",
     .take = take_pace},
    {.name = "ORVANT_EXACT", .takes = "0 or 1", .take = take_exact},
    {.name = "ORVANT_LOG", .takes = "a file name", .take = take_log},
    {.name = "ORVANT_LOG_EVERY", .takes = "a whole number of passes from 1 to 1000000000",
     .take = take_log_every},
    {.name = "ORVANT_TRACK", .takes = "a file name", .take = take_track},
    {.name = "ORVANT_TRACK_EVERY", .takes = "a whole number of passes from 1 to 1000000000",
     .take = take_track_every},
    {.name = "ORVANT_MOVIE", .takes = "a file name", .take = take_movie},
    {.name = "ORVANT_MOVIE_EVERY", .takes = "a whole number of passes from 1 to 1000000000",
     .take = take_movie_every},
    {.name = "ORVANT_SCHEME", .takes = "the name of a scheme (kick-drift or leapfrog)",
     .take = take_scheme},
    {.name = "ORVANT_SOFTENING", .takes = "a length in metres of 0 or more",
     .take = take_softening},
    {.name = "ORVANT_MERGE", .takes = "0 or 1", .take = take_merge},
};

// A variable named ORVANT_ that is no setting: a warning naming the nearest that is.
void warn_strays() {
  std::vector<const char*> known;
  for (const variable& var : variables) known.push_back(var.name);
  for (const stray_setting& s : stray_settings(known))
    warn(shownname(s.name.c_str()) + " is not a setting of orvant-c; did you mean " + s.nearest +
         "?");
}

// Whether `path` ends in `suffix`, letters of either case alike.
bool ends_in(const std::string& path, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

// A file that exists and is no regular file (a device, a FIFO): its name says nothing of what
// it holds.
bool special(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode);
}

// The snapshot is a PNG and the movie a GIF whatever their names: a name that says otherwise
// is warned of.
void warn_suffixes(const settings& set) {
  const char* const images[] = {".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".bmp", ".tif",
                                ".tiff", ".webp", ".ppm", ".pgm", ".pbm", ".pnm", ".svg",
                                ".ico",  ".avif", ".heic", ".jxl", ".tga", ".xpm"};
  if (!set.snapshot.empty() && !special(set.snapshot))
    for (const char* suffix : images)
      if (ends_in(set.snapshot, suffix)) {
        warn("ORVANT_SNAPSHOT: " + shownname(set.snapshot.c_str()) +
             " is written as a PNG image whatever its name");
        break;
      }
  if (!set.movie.empty() && !special(set.movie) && !ends_in(set.movie, ".gif"))
    warn("ORVANT_MOVIE: " + shownname(set.movie.c_str()) +
         " is written as a GIF animation whatever its name");
}

int read_one(const variable& var, settings& set) {
  const char* v = std::getenv(var.name);
  if (v == nullptr || *v == '\0' || var.take(v, set)) return 0;
  say(bad_setting(var.name, var.takes, v));
  return 2;
}

}  // namespace

int read_settings(settings& set) {
  warn_strays();
  for (const variable& var : variables)
    if (read_one(var, set) != 0) return 2;
  if (!set.merging && set.softening == 0) {
    failure f;
    f.field = "ORVANT_MERGE";
    f.message = "ORVANT_MERGE=0 needs a softening: set ORVANT_SOFTENING to a length above 0 "
                "(bodies passing through one point would pull without bound)";
    say(f);
    return 2;
  }
  warn_suffixes(set);
  return 0;
}

std::string run_kind(const settings& set) {
  std::string kind;
  auto add = [&kind](const std::string& part) { kind += (kind.empty() ? "" : ", ") + part; };
  if (set.sc != &sim::schemes[0]) add(set.sc->name);
  if (set.softening != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "softening %g m", set.softening);
    add(text);
  }
  if (!set.merging) add("merging off");
  return kind;
}


}  // namespace app
