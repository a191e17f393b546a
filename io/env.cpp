/*
 * Turns the text of settings into numbers and flags, and finds misspelt setting names in the
 * environment. A reader checks the whole text and signals refusal by -1 or false; bad_setting
 * words such a refusal as a failure. stray_settings scores each prefixed name against the known
 * ones through name_distance.
 */
#include "io/env.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/say.h"

namespace io {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Past the decimal digits at `c`.
const char* digits(const char* c) {
  while (digit(*c)) ++c;
  return c;
}

}  // namespace

long whole_number(const char* v, long most) {
  if (*v == '\0') return -1;
  long n = 0;
  bool above = false;
  for (const char* c = v; *c; ++c) {
    if (!digit(*c)) return -1;
    if (!above) n = n * 10 + (*c - '0');
    // With most 50, "512" goes 5, then 51, which sets above; the 2 is still checked as a digit but
    // not added.
    above = above || n > most;  // no more digits taken once past the limit: no overflow
  }
  return !above && n > 0 ? n : -1;
}

// The shape is checked by hand before strtod, which alone would also accept leading spaces, signs,
// hex and inf.
bool real_number(const char* v, double& value) {
  const char* c = digits(v);
  size_t whole = (size_t)(c - v), fraction = 0;
  if (*c == '.') {
    const char* f = c + 1;
    c = digits(f);
    fraction = (size_t)(c - f);
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (whole + fraction == 0) return false;
  if (*c == 'e' || *c == 'E') {
    const char* e = c + 1;
    if (*e == '+' || *e == '-') ++e;
    c = digits(e);
    if (c == e) return false;
  }
  if (*c != '\0') return false;
  const double n = std::strtod(v, nullptr);
  // "1e999" has a valid shape but converts to infinity, so it is refused here.
  if (!std::isfinite(n)) return false;
  value = n;
  return true;
}

bool zero_or_one(const char* v, bool& flag) {
  if (std::strcmp(v, "0") != 0 && std::strcmp(v, "1") != 0) return false;
  flag = v[0] == '1';
  return true;
}

failure bad_setting(const char* name, const char* takes, const char* value) {
  failure f;
  f.field = name;
  f.message = std::string(name) + " must be " + takes + ", not \"" + shownname(value) + "\"";
  return f;
}

int name_distance(std::string_view a, std::string_view b) {
  // The edits of a's first i characters into b's first j, three rows at a time.
  const size_t n = b.size();
  // Rows for i - 2, i - 1 and i characters of a; the oldest is needed only for swapped neighbours.
  std::vector<int> before(n + 1), last(n + 1), now(n + 1);
  for (size_t j = 0; j <= n; ++j) last[j] = (int)j;
  for (size_t i = 1; i <= a.size(); ++i) {
    now[0] = (int)i;
    for (size_t j = 1; j <= n; ++j) {
      const int change = a[i - 1] == b[j - 1] ? 0 : 1;
      int d = std::min({last[j] + 1, now[j - 1] + 1, last[j - 1] + change});
      // "ab" to "ba" costs 1 here, where two changes would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d = std::min(d, before[j - 2] + 1);
      now[j] = d;
    }
    // The finished row becomes last, and the oldest buffer is reused as now.
    before.swap(last);
    last.swap(now);
  }
  return last[n];
}

std::vector<stray_setting> stray_settings(const std::vector<const char*>& known) {
  std::vector<stray_setting> strays;
  constexpr std::string_view prefix = "ORVANT_";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name.substr(0, prefix.size()) != prefix) continue;
    stray_setting s;
    s.name = name;
    bool known_name = false;
    for (const char* k : known) {
      known_name = known_name || name == k;
      const int d = name_distance(name, k);
      // The strict comparison keeps the earlier name on a tie. nearest is the caller's own
      // pointer, so that text must outlive the result.
      if (s.nearest == nullptr || d < s.distance) s.nearest = k, s.distance = d;
    }
    if (!known_name) strays.push_back(std::move(s));
  }
  return strays;
}

}  // namespace io
