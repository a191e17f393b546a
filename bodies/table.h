// The body table: nine parallel columns of doubles indexed by slot, slots 0..r occupied.
#pragma once

#include <limits>

namespace bodies {


static_assert(std::numeric_limits<long double>::digits == 64,
              "ORVANT-C needs long double to be the x87 extended format (64-bit significand)");

// Extended intermediates: every formula is carried in this type and rounded only where stored.
using ld = long double;

constexpr int cap = 640;                     // slots in the body table
constexpr double fourpi = 12566.370614359172;  // 4000 pi, as the nearest double
constexpr double gconstant = 6.67259e-11;       // the gravitational constant, m^3/(kg s^2)
constexpr double seconds_per_day = 86400.0;    // run lengths are in days, the clock in seconds

// The run length's rule: a run of t days spans t x 86400 seconds, exactly (a float of days
// times 86400 is exact in a double), and makes a pass at each elapsed time s that does not
// pass that span.
inline double run_span(float t) { return (double)t * seconds_per_day; }
inline bool pass_due(float t, double s) { return run_span(t) >= s; }

// Approximate cube root at single precision (fixed-cost quartic rational form).
float CubeRoot(float v);

// Radius rule: the radius in metres of a sphere of mass m (kg) and density ro (g/cm^3).
double radius(double m, double ro);

// The quotient the radius rule hands to CubeRoot, before it is rounded to float.
inline ld radiusarg(double m, double ro) { return ((ld)m * 3.0L) / ((ld)ro * (ld)fourpi); }

}  // namespace bodies
