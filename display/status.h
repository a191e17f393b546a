// The text status screen: last body index and zoom, shown while graphics mode is off.
#pragma once

#include "bodies/state.h"
#include "display/record.h"

namespace display {

using namespace bodies;

void info(const run_record& rec, const state& st);

}  // namespace display
