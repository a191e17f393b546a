// The schemes that advance a state by one step of h seconds, in a table by name. Each scheme
// is a slot of it; a second one is a new slot and a file of its own, built on the pair loop's
// pulls (sim/gravity.h).
#pragma once

#include <string_view>

#include "bodies/state.h"

namespace sim {

using namespace bodies;

// What the step tells its caller as it goes: each merge, once made: body `removed` folded into
// body `kept` (kept < removed), the body of the old last slot moved into slot `removed`, and
// the state's r already lowered. The step itself never draws, prints or reads settings.
struct step_listener {
  virtual void merged(const state& st, int kept, int removed) {
    (void)st, (void)kept, (void)removed;
  }

 protected:
  ~step_listener() = default;
};

// A listener that hears nothing, for a step whose merges nobody shows.
struct quiet_step final : step_listener {};

struct scheme {
  const char* name;                             // as ORVANT_SCHEME names it
  void (*step)(state& st, step_listener& on);  // one pass's step: s is already advanced
};

// The schemes, the default first.
extern const scheme schemes[];
extern const int scheme_count;

// The scheme of that name, or null.
const scheme* find_scheme(std::string_view name);

}  // namespace sim
