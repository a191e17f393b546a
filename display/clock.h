// The platform layer's clock.
#pragma once

// Milliseconds on a monotonic clock.
double nowms();
