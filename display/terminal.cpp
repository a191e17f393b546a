// The terminal's alternate screen, drawn in braille cells, when standard output is a terminal.
#include "display/adapter.h"

namespace {
int termstart() { return failwhy(grnodisplay, "standard output is not a terminal"); }
void termstop() {}
void termshow(const screenbuf&, bool) {}
}  // namespace

const adapter terminaladapter = {"terminal", termstart, termstop, termshow, 33, nullptr, nullptr};
