// Random numbers for the scenarios: xoshiro256** seeded through splitmix64, so that a seed
// gives the same sequence on every platform and with every standard library.
#pragma once

#include <cmath>
#include <cstdint>

namespace gen {


class rng {
 public:
  explicit rng(uint64_t seed) {
    for (uint64_t& w : s) w = splitmix(seed);
  }

  uint64_t next() {
    uint64_t out = rotl(s[1] * 5, 7) * 9;
    uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return out;
  }

  // Uniform in [0, 1), from the top 53 bits.
  double uniform() { return (double)(next() >> 11) * 0x1.0p-53; }

  // Uniform in (0, 1]: safe under a logarithm or a negative power.
  double open() { return 1.0 - uniform(); }

  // Standard normal deviate (Box-Muller, one of the pair).
  double normal() {
    return std::sqrt(-2.0 * std::log(open())) * std::cos(6.283185307179586 * uniform());
  }

 private:
  uint64_t s[4];

  static uint64_t rotl(uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }

  static uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

}  // namespace gen
