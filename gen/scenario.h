// The generator's scenarios: each fills a state (bodies, run length, step, and the reach its
// zoom is fitted to) from a few numbers. Units as in the state file: metres, kilograms,
// g/cm^3, m/s, days, seconds.
#pragma once

#include <cstdint>
#include <string>

#include "bodies/state.h"
#include "bodies/table.h"

namespace gen {

using namespace bodies;

constexpr double au = 149597870700.0;
constexpr double msun = 1.9885e30;
constexpr double mearth = 5.9722e24;
constexpr double mjup = 1.89813e27;
constexpr double pi = 3.141592653589793;

// A state in the making; the radius column is left to the simulator's reader.
struct world : state {
  double reach = 0;  // how far the bodies go from the centre along any axis, metres

  void add(const double p[3], double mass, double dens, const double v[3]);
  // Moves the centre of mass to the origin and takes out the total momentum.
  void centre();
};

struct solaropts {
  bool inner = false;     // stop at Mars
  bool circular = false;  // circular orbits in the ecliptic instead of the mean elements
};

struct binaryopts {
  double m1 = 1.0, m2 = 0.6;  // solar masses
  double a = 0.5;             // AU
  double e = 0.5;
  int planets = 0;
  double pmass = 1.0;  // Jupiter masses
};

struct clusteropts {
  int n = 0;
  double mass = 1e22;    // kg
  double radius = 2e7;   // Plummer radius, m
  double density = 2.0;  // g/cm^3
};

struct diskopts {
  int n = 0;
  double star = 1.0;              // solar masses
  double mass = 300.0;            // Earth masses, all the planetesimals together
  double density = 0.02;          // g/cm^3
  double from = 0.05, to = 0.15;  // AU
  double e = 0.02;                // rms eccentricity; the rms inclination is half of it, in radians
};

struct eightopts {
  double mass = 1.0;  // solar masses, each of the three
  double a = 1.0;     // AU, the orbit's unit of length (the eight is 2.16 of it across)
};

// Each fills `w` (bodies, run length, step, reach) and returns the empty string, or a sentence
// saying why these values make no state.
std::string solar(const solaropts& o, world& w);
std::string binary(const binaryopts& o, uint64_t seed, world& w);
std::string cluster(const clusteropts& o, uint64_t seed, world& w);
std::string disk(const diskopts& o, uint64_t seed, world& w);
std::string eight(const eightopts& o, world& w);

// The zoom, rounded up to two significant digits, at which `reach` metres lie `px` pixels
// from the centre of the screen.
double fitzoom(double reach, double px);

// The screen half-height less a margin: the pixels the generator gives the farthest body.
constexpr double fitpx = 216;

// The largest round time step (1, 2, 5 s ... 1 min ... 1 h ... 1 day ...) not above `most`.
double nicestep(double most);

}  // namespace gen
