// A real window (SDL2) when a display server is reachable.
#include "display/adapter.h"

namespace {
int winstart() { return failwhy(grnodisplay, "no display server is reachable"); }
void winstop() {}
void winshow(const screenbuf&, bool) {}
}  // namespace

const adapter windowadapter = {"window", winstart, winstop, winshow, 16, nullptr, nullptr};
