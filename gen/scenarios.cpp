#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gen/rng.h"
#include "gen/scenario.h"
#include "gen/state.h"

namespace gen {

using namespace bodies;
using namespace io;

namespace {

constexpr double deg = pi / 180.0;

// The sentence of `fmt` with one or two numbers.
std::string worded(const char* fmt, double a, double b = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// Period of an orbit of semi-major axis a about a mass whose G M is mu, in seconds.
double period(double a, double mu) { return 2 * pi * std::sqrt(a * a * a / mu); }

// The density of a main-sequence star of `msol` solar masses, from R ~ M^0.8 and the Sun's
// mean density.
double stardensity(double msol) { return 1.408 * std::pow(msol, -1.4); }

// True when a sphere at p of radius ra keeps clear of every body already in w, with a tenth
// of the two radii to spare.
bool clear(const world& w, const double p[3], double ra) {
  for (int i = 0; i < w.n(); ++i) {
    double dx = w.x[i] - p[0], dy = w.y[i] - p[1], dz = w.z[i] - p[2];
    double gap = 1.1 * (ra + radius(w.m[i], w.ro[i]));
    if (dx * dx + dy * dy + dz * dz <= gap * gap) return false;
  }
  return true;
}

// Draws a place `p` for a body of radius ra through `draw` until one keeps clear of the bodies
// in w. False when 1000 draws found none.
template <class drawer>
bool place(const world& w, double ra, double p[3], drawer draw) {
  for (int tries = 0; tries < 1000; ++tries) {
    draw(p);
    if (clear(w, p, ra)) return true;
  }
  return false;
}

// ---- solar -------------------------------------------------------------------------------

// Mean orbital elements at J2000 of the approximate Keplerian elements for the planets
// (ecliptic and equinox of J2000): a in AU, e, inclination, mean longitude, longitude of
// perihelion, longitude of the ascending node, in degrees. Earth is the Earth-Moon
// barycentre's orbit. Masses in kg, mean densities in g/cm^3.
struct planet {
  const char* name;
  double m, ro;
  double a, e, i, l, peri, node;
};

const planet sun = {"Sun", msun, 1.408, 0, 0, 0, 0, 0, 0};
const planet planets[8] = {
    {"Mercury", 3.3011e23, 5.427, 0.38709927, 0.20563593, 7.00497902, 252.25032350, 77.45779628,
     48.33076593},
    {"Venus", 4.8675e24, 5.243, 0.72333566, 0.00677672, 3.39467605, 181.97909950, 131.60246718,
     76.67984255},
    {"Earth", mearth, 5.514, 1.00000261, 0.01671123, -0.00001531, 100.46457166, 102.93768193, 0.0},
    {"Mars", 6.4171e23, 3.933, 1.52371034, 0.09339410, 1.84969142, -4.55343205, -23.94362959,
     49.55953891},
    {"Jupiter", mjup, 1.326, 5.20288700, 0.04838624, 1.30439695, 34.39644051, 14.72847983,
     100.47390909},
    {"Saturn", 5.6834e26, 0.687, 9.53667594, 0.05386179, 2.48599187, 49.95424423, 92.59887831,
     113.66242448},
    {"Uranus", 8.6810e25, 1.271, 19.18916464, 0.04725744, 0.77263783, 313.23810451, 170.95427630,
     74.01692503},
    {"Neptune", 1.02413e26, 1.638, 30.06992276, 0.00859048, 1.77004347, -55.12002969, 44.96476227,
     131.78422574},
};

// Position and velocity relative to the Sun, from the elements, by Kepler's equation.
void kepler(const planet& k, double mu, double p[3], double v[3]) {
  double a = k.a * au, e = k.e;
  double inc = k.i * deg, node = k.node * deg, argp = (k.peri - k.node) * deg;
  double mean = std::remainder((k.l - k.peri) * deg, 2 * pi);
  double ecc = mean + 0.85 * e * (std::sin(mean) < 0 ? -1 : 1);  // a start that converges for any e
  for (int it = 0; it < 30; ++it) ecc -= (ecc - e * std::sin(ecc) - mean) / (1 - e * std::cos(ecc));
  double n = std::sqrt(mu / (a * a * a));
  double se = std::sin(ecc), ce = std::cos(ecc), q = std::sqrt(1 - e * e);
  double px = a * (ce - e), py = a * q * se;
  double rate = n / (1 - e * ce);
  double qx = -a * se * rate, qy = a * q * ce * rate;
  double co = std::cos(node), so = std::sin(node), cw = std::cos(argp), sw = std::sin(argp);
  double ci = std::cos(inc), si = std::sin(inc);
  double r[3][2] = {{co * cw - so * sw * ci, -co * sw - so * cw * ci},
                    {so * cw + co * sw * ci, -so * sw + co * cw * ci},
                    {sw * si, cw * si}};
  for (int j = 0; j < 3; ++j) {
    p[j] = r[j][0] * px + r[j][1] * py;
    v[j] = r[j][0] * qx + r[j][1] * qy;
  }
}

}  // namespace

void world::add(const double p[3], double mass, double dens, const double v[3]) {
  ++r;
  x[r] = p[0], y[r] = p[1], z[r] = p[2];
  m[r] = mass, ro[r] = dens;
  vx[r] = v[0], vy[r] = v[1], vz[r] = v[2];
}

void world::centre() {
  long double mt = 0, c[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  for (int i = 0; i < n(); ++i) {
    mt += m[i];
    c[0] += (long double)m[i] * x[i], c[1] += (long double)m[i] * y[i];
    c[2] += (long double)m[i] * z[i];
    q[0] += (long double)m[i] * vx[i], q[1] += (long double)m[i] * vy[i];
    q[2] += (long double)m[i] * vz[i];
  }
  if (!(mt > 0)) return;
  for (int i = 0; i < n(); ++i) {
    x[i] -= (double)(c[0] / mt), y[i] -= (double)(c[1] / mt), z[i] -= (double)(c[2] / mt);
    vx[i] -= (double)(q[0] / mt), vy[i] -= (double)(q[1] / mt), vz[i] -= (double)(q[2] / mt);
  }
}

double fitzoom(double reach, double px) {
  if (!(reach > 0)) return 1;
  double zo = reach / px;
  double unit = std::pow(10.0, std::floor(std::log10(zo)) - 1);
  double first = std::ceil(zo / unit * (1 - 1e-12)) * unit;
  // Within a tenth more, prefer a value that a float holds exactly: it is written as typed.
  for (double c = first; c <= 1.1 * first; c += unit)
    if ((double)(float)c == c) return c;
  return first;
}

double nicestep(double most) {
  static const double round[] = {1,     2,     5,     10,    15,    20,   30,   60,
                                 120,   300,   600,   900,   1200,  1800, 3600, 7200,
                                 10800, 14400, 21600, 28800, 43200, seconds_per_day};
  if (most < 1) {
    double unit = std::pow(10.0, std::floor(std::log10(most)));
    double lead = most / unit;
    return (lead >= 5 ? 5 : lead >= 2 ? 2 : 1) * unit;
  }
  if (most >= seconds_per_day) {
    double days = most / seconds_per_day;
    double unit = std::pow(10.0, std::floor(std::log10(days)));
    double lead = days / unit;
    return (lead >= 5 ? 5 : lead >= 2 ? 2 : 1) * unit * seconds_per_day;
  }
  double best = 1;
  for (double s : round)
    if (s <= most) best = s;
  return best;
}

std::string solar(const solaropts& o, world& w) {
  const int last = o.inner ? 3 : 7;
  w.r = -1;
  double zero[3] = {0, 0, 0};
  w.add(zero, sun.m, sun.ro, zero);
  double reach = 0, longest = 0;
  for (int k = 0; k <= last; ++k) {
    const planet& pl = planets[k];
    double mu = gconstant * (sun.m + pl.m);
    double p[3], v[3];
    if (o.circular) {
      double a = pl.a * au, l = pl.l * deg, s = std::sqrt(mu / a);
      p[0] = a * std::cos(l), p[1] = a * std::sin(l), p[2] = 0;
      v[0] = -s * std::sin(l), v[1] = s * std::cos(l), v[2] = 0;
      reach = std::max(reach, a);
    } else {
      kepler(pl, mu, p, v);
      reach = std::max(reach, pl.a * au * (1 + pl.e));
    }
    w.add(p, pl.m, pl.ro, v);
    longest = std::max(longest, period(pl.a * au, mu));
  }
  w.centre();
  w.reach = reach;
  w.t = (float)(longest / seconds_per_day);
  w.h = nicestep(period(planets[0].a * au, gconstant * (sun.m + planets[0].m)) / 400);
  return "";
}

std::string binary(const binaryopts& o, uint64_t seed, world& w) {
  rng rand(seed);
  const double m1 = o.m1 * msun, m2 = o.m2 * msun, a = o.a * au, e = o.e;
  const double mt = m1 + m2, mu = gconstant * mt;
  const double ro1 = stardensity(o.m1), ro2 = stardensity(o.m2);
  double peri = a * (1 - e), sum = radius(m1, ro1) + radius(m2, ro2);
  if (!(peri > 1.5 * sum))
    return worded(
        "the stars would touch at periastron (%.4g AU apart, their radii sum to %.4g "
        "AU): raise --a or lower --e",
        peri / au, sum / au);

  // The stars start at apastron, the line of apsides turned by the seed.
  double turn = 2 * pi * rand.uniform();
  double c = std::cos(turn), s = std::sin(turn);
  double far = a * (1 + e), slow = std::sqrt(mu * (1 - e) / far);
  double p1[3] = {-m2 / mt * far * c, -m2 / mt * far * s, 0};
  double p2[3] = {m1 / mt * far * c, m1 / mt * far * s, 0};
  double v1[3] = {m2 / mt * slow * s, -m2 / mt * slow * c, 0};
  double v2[3] = {-m1 / mt * slow * s, m1 / mt * slow * c, 0};
  w.r = -1;
  w.add(p1, m1, ro1, v1);
  w.add(p2, m2, ro2, v2);
  const double tbin = period(a, mu);

  // Planets on circular orbits about the pair, outside the region where circumbinary orbits
  // are unstable (Holman and Wiegert's fit), each 1.6 times as far out as the one before.
  const double q = m2 / mt;
  const double crit = a * (1.60 + 5.10 * e - 2.22 * e * e + 4.12 * q - 4.27 * e * q - 5.09 * q * q +
                           4.61 * e * e * q * q);
  double inside = mt, dist = 1.3 * crit, reach = std::max(m1, m2) / mt * far, last = 0;
  const double mp = o.pmass * mjup;
  for (int k = 0; k < o.planets; ++k, dist *= 1.6) {
    // The pair's pull, averaged over its orbit, is stronger than that of one point mass by
    // its quadrupole term.
    double quad = 0.75 * q * (1 - q) * (a / dist) * (a / dist) * (1 + 1.5 * e * e);
    double speed = std::sqrt(gconstant * (inside + mp) / dist * (1 + quad));
    double ph = 2 * pi * rand.uniform();
    double p[3] = {dist * std::cos(ph), dist * std::sin(ph), 0};
    double v[3] = {-speed * std::sin(ph), speed * std::cos(ph), 0};
    w.add(p, mp, 1.326, v);
    inside += mp;
    reach = dist;
    last = 2 * pi * dist / speed;
  }
  w.centre();
  w.reach = reach;
  w.t = (float)((o.planets > 0 ? last : 3 * tbin) / seconds_per_day);
  w.h = nicestep(tbin * std::pow(1 - e, 1.5) / 300);
  return "";
}

std::string cluster(const clusteropts& o, uint64_t seed, world& w) {
  rng rand(seed);
  const double a = o.radius, mass = o.mass / o.n;
  const double ra = radius(mass, o.density);
  // Bodies are drawn inside 5 Plummer radii, which hold 94.3 % of the model's mass.
  const double cut = 125.0 / std::pow(26.0, 1.5);
  const double vesc0 = std::sqrt(2 * gconstant * o.mass / a);
  w.r = -1;
  for (int i = 0; i < o.n; ++i) {
    double p[3], r = 0;
    auto draw = [&](double q[3]) {
      double frac = cut * rand.open();
      r = a / std::sqrt(std::pow(frac, -2.0 / 3.0) - 1);
      double cz = 1 - 2 * rand.uniform(), ph = 2 * pi * rand.uniform();
      double sz = std::sqrt(1 - cz * cz);
      q[0] = r * sz * std::cos(ph), q[1] = r * sz * std::sin(ph), q[2] = r * cz;
    };
    if (!place(w, ra, p, draw))
      return worded(
          "cannot place %.0f bodies of radius %.4g m without overlaps: raise "
          "--radius or --density, or lower N",
          (double)o.n, ra);
    // Speed as a fraction of the local escape speed, from the distribution function by
    // rejection (Aarseth, Henon and Wielen 1974).
    double f, g;
    do {
      f = rand.uniform();
      g = 0.1 * rand.uniform();
    } while (g > f * f * std::pow(1 - f * f, 3.5));
    double speed = f * vesc0 * std::pow(1 + r * r / (a * a), -0.25);
    double cz = 1 - 2 * rand.uniform(), ph = 2 * pi * rand.uniform();
    double sz = std::sqrt(1 - cz * cz);
    double v[3] = {speed * sz * std::cos(ph), speed * sz * std::sin(ph), speed * cz};
    w.add(p, mass, o.density, v);
  }
  w.centre();
  // The cut and the finite sample leave 2K/|W| a few per cent off 1: one factor on every
  // velocity restores the equilibrium of the bodies as drawn.
  long double k = 0, pot = 0;
  for (int i = 0; i < w.n(); ++i) {
    k += 0.5L * w.m[i] * (w.vx[i] * w.vx[i] + w.vy[i] * w.vy[i] + w.vz[i] * w.vz[i]);
    for (int j = i + 1; j < w.n(); ++j) pot += pair_between(w, i, j).energy;
  }
  const double scale = k > 0 ? (double)std::sqrt(-pot / (2 * k)) : 1;
  for (int i = 0; i < w.n(); ++i) w.vx[i] *= scale, w.vy[i] *= scale, w.vz[i] *= scale;
  double reach = 0;
  for (int i = 0; i < w.n(); ++i)
    reach = std::max({reach, std::fabs(w.x[i]), std::fabs(w.y[i]), std::fabs(w.z[i])});
  w.reach = 1.2 * reach;                      // room for the paths of the outermost bodies
  const double core = period(a, gconstant * o.mass);  // an orbit's period deep in the core
  w.t = (float)(3 * core / seconds_per_day);
  w.h = nicestep(core / 400);
  return "";
}

std::string disk(const diskopts& o, uint64_t seed, world& w) {
  rng rand(seed);
  const double ms = o.star * msun, ros = stardensity(o.star);
  const double mass = o.mass * mearth / o.n;
  const double from = o.from * au, to = o.to * au;
  const double rstar = radius(ms, ros), ra = radius(mass, o.density);
  if (!(from > 1.5 * (rstar + ra)))
    return worded(
        "the disk's inner edge %.4g AU lies within the star (radius %.4g AU): raise "
        "--from",
        o.from, rstar / au);
  w.r = -1;
  double zero[3] = {0, 0, 0};
  w.add(zero, ms, ros, zero);
  const double mu = gconstant * ms;
  double reach = 0;
  for (int i = 0; i < o.n; ++i) {
    double p[3], v[3], apo = 0;  // the farthest point of the orbit drawn
    auto draw = [&](double q[3]) {
      // Semi-major axes uniform across the disk (a surface density falling as 1/r);
      // eccentricity and inclination vectors Gaussian (Rayleigh-distributed sizes).
      double sma = from + (to - from) * rand.uniform();
      double ex = o.e / std::sqrt(2.0) * rand.normal(), ey = o.e / std::sqrt(2.0) * rand.normal();
      double ix = o.e / 2 / std::sqrt(2.0) * rand.normal();
      double iy = o.e / 2 / std::sqrt(2.0) * rand.normal();
      double e = std::min(std::hypot(ex, ey), 0.9), inc = std::hypot(ix, iy);
      planet el = {"",
                   0,
                   0,
                   sma / au,
                   e,
                   inc / deg,
                   360 * rand.uniform(),
                   std::atan2(ey, ex) / deg,
                   std::atan2(iy, ix) / deg};
      kepler(el, mu + gconstant * mass, q, v);
      apo = sma * (1 + e);
    };
    if (!place(w, ra, p, draw))
      return worded(
          "cannot place %.0f planetesimals of radius %.4g m without overlaps: "
          "widen the disk, raise --density or lower N",
          (double)o.n, ra);
    w.add(p, mass, o.density, v);
    reach = std::max(reach, apo);  // only the orbits of bodies kept
  }
  w.centre();
  w.reach = reach;
  const double inner = period(from, mu), outer = period(to, mu);
  w.t = (float)(3 * outer / seconds_per_day);
  w.h = nicestep(inner / 200);
  return "";
}

// ---- eight -------------------------------------------------------------------------------

// Three equal masses chasing one another along one figure-eight curve (the orbit found by
// Moore and proved by Chenciner and Montgomery), from the starting values of Simo's
// computation in units where G, each mass and the length unit are 1: the first body at
// (0.97000436, -0.24308753), the second opposite it, the third at the centre moving at
// (-0.93240737, -0.86473146), the other two at half that velocity the other way. The period
// is 6.32591398 time units, and the eight reaches 1.081 length units from the centre along
// its long axis. Scaled to SI by the length unit a and the velocity unit sqrt(G m / a).
std::string eight(const eightopts& o, world& w) {
  const double m = o.mass * msun, a = o.a * au;
  const double ro = stardensity(o.mass), ra = radius(m, ro);
  // The bodies come no closer than 0.69 length units (found by integrating the orbit).
  if (!(0.69 * a > 3 * ra))
    return worded("the stars (radius %.4g AU) would touch on the eight: raise --a to at "
                  "least %.4g AU or lower --mass",
                  ra / au, 3 * ra / 0.69 / au);
  const double v = std::sqrt(gconstant * m / a);
  const double p1[3] = {0.97000436 * a, -0.24308753 * a, 0};
  const double p2[3] = {-p1[0], -p1[1], 0};
  const double p3[3] = {0, 0, 0};
  const double v3[3] = {-0.93240737 * v, -0.86473146 * v, 0};
  const double v1[3] = {-v3[0] / 2, -v3[1] / 2, 0};
  w.r = -1;
  w.add(p1, m, ro, v1);
  w.add(p2, m, ro, v1);
  w.add(p3, m, ro, v3);
  const double per = 6.32591398 * a / v;
  w.reach = 1.081 * a;
  w.t = (float)(per / seconds_per_day);
  w.h = nicestep(per / 8000);
  return "";
}

}  // namespace gen
