// The platform layer's clock.
#pragma once

namespace display {


// Milliseconds on a monotonic clock.
double now_ms();

}  // namespace display
