// The colours of the screen's colour numbers, for the adapters and the PNG writer.
#pragma once

#include <cstdint>

namespace display {


// The standard 16-colour palette, RGB; a colour number above 15 cycles through 1..15.
extern const uint8_t palette[16][3];
inline int colour_of(int c) { return c <= 15 ? (c < 0 ? 0 : c) : 1 + (c - 1) % 15; }

}  // namespace display
