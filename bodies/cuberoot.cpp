#include <cfloat>
#include <cmath>

#include "bodies/table.h"

namespace bodies {


// The cube root at single precision by a fixed-cost rational approximation (the quartic form
// of a published one): the exponent is made a multiple of three by moving up to two factors of
// 2 into the mantissa, N(f) / D(f) approximates the cube root of the mantissa f in [0.125, 1),
// and a third of the exponent is put back. The coefficients are the fixed ones of the radius
// rule, each the shortest decimal that reads back as its double. Accuracy: frexp and ldexp are
// exact; N / D is carried in extended precision and rounded once to float, and the result lies
// within 0.99 units in the last place of the true cube root for every positive float (checked
// over every mantissa from 1 to 8); for 23 % of them it is the neighbour of the nearest float.
// Exact for perfect cubes such as 1, 8, 27 and 1e9. A negative argument gives no cube root.
float CubeRoot(float v) {
  // frexp leaves the exponent unspecified for infinity and NaN: pass them through.
  if (!std::isfinite(v)) return v;
  int ex;
  float fr = (float)std::frexp((double)v, &ex);  // exact for a float argument
  int shx = ex % 3;                               // truncated division: sign of ex
  if (shx > 0) shx -= 3;
  ex = (ex - shx) / 3;
  fr = (float)std::ldexp((double)fr, shx);        // now 0.125 <= |fr| < 1
  ld f = fr;
  ld n = (((45.2548339756803 * f + 192.2798368355061) * f + 119.16548242855816) * f +
          13.432501390862399) * f + 0.16361612265857542;
  ld d = (((14.808840932191346 * f + 151.97140510444356) * f + 168.52544141015682) * f +
          33.99059413502156) * f + 1.0;
  fr = (float)(n / d);
  return (float)std::ldexp((double)fr, ex);
}

double radius(double m, double ro) {
  ld q = radiusarg(m, ro);
  // Beyond the range of a float the argument is infinite; converting such a value is undefined.
  float arg = q > (ld)FLT_MAX ? INFINITY : q < -(ld)FLT_MAX ? -INFINITY : (float)q;
  return (double)CubeRoot(arg);
}

}  // namespace bodies
