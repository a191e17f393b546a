// orvant-gen SCENARIO [N] [OPTIONS]: writes a state file for orvant-c on standard output, or
// to a file with -o.
// orvant-gen info FILE: tells what a state file holds; extend and compare work on such files.

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bodies/table.h"
#include "bodies/write.h"
#include "gen/scenario.h"
#include "gen/state.h"
#include "gen/tools.h"
#include "io/env.h"
#include "io/say.h"
#include "io/version.h"

using namespace bodies;
using namespace io;

namespace {

// The one state that is written out: a scenario's builder, extend or at fills it, and gen::write
// then takes it. One process runs one command, so nothing has to clear it in between.
gen::world w;                // 45 KiB of columns: kept off the stack
const char* scen = nullptr;  // the scenario named, once it is known

// The arguments a refusal quotes are the user's: its text is shown with control bytes escaped.
[[noreturn]] void refuse(const char* fmt, ...) {
  // The message is formatted twice, first to measure it and then to fill a string of that size, so
  // a long argument is quoted whole.
  va_list ap, again;
  va_start(ap, fmt);
  // The first vsnprintf uses up ap, so the second pass needs a copy made before it.
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  // A negative n is a formatting error; it must not be cast to a size, where it would become a
  // huge length.
  std::string text(n > 0 ? (size_t)n : 0, '\0');
  // The extra one is for the terminating null, which lands on the string's own terminator.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  const std::string said = escaped(text);
  // Until gen_main has matched a command, scen is null and the message goes out without a prefix.
  warn(scen ? std::string(scen) + ": " + said : said);
  std::fputs("Try 'orvant-gen --help'.\n", stderr);
  // Ends the process here, so the callers go on as if every check had passed and need no error
  // path of their own.
  std::exit(2);
}

// The defaults shown are read from freshly made option structs, the same ones the scenarios start
// from, so the text follows a changed default. The whole text is one format string: the arguments
// at its end must stay in the order of the %g places, and a literal percent sign would have to be
// doubled.
void help() {
  const gen::binaryopts b;
  const gen::clusteropts c;
  const gen::diskopts d;
  const gen::eightopts e;
  std::printf(
      "orvant-gen: makes state files for orvant-c.\n"
      "\n"
      "  orvant-gen solar [--inner] [--circular] [COMMON]\n"
      "  orvant-gen binary [--m1 MSUN] [--m2 MSUN] [--a AU] [--e E] [--planets N] [--pmass MJUP]\n"
      "                    [COMMON]\n"
      "  orvant-gen cluster N [--mass KG] [--radius M] [--density G/CM3] [COMMON]\n"
      "  orvant-gen disk N [--star MSUN] [--mass MEARTH] [--density G/CM3] [--from AU] [--to AU]\n"
      "                    [--e E] [COMMON]\n"
      "  orvant-gen eight [--mass MSUN] [--a AU] [COMMON]\n"
      "  orvant-gen info FILE [--softening M] | info --csv FILE...\n"
      "  orvant-gen extend FILE DAYS [-o OUT] [--zoom M] [--step S]\n"
      "  orvant-gen at START TRACK PASS [-o OUT]\n"
      "  orvant-gen compare START END [--bodies] [--softening M]\n"
      "  orvant-gen --help | -h | --version\n"
      "\n"
      "The state file goes to standard output, or to FILE with -o; nothing else is printed\n"
      "there. Run it with: orvant-c FILE xy. Messages go to standard error. Exit status: 0 done,\n"
      "1 a file could not be read or written, 2 the arguments were refused.\n"
      "\n"
      "COMMON options (an option's value may also follow an '='):\n"
      "  --seed N     seed of the random numbers, 0 to 2^64-1 (default 1): the same seed and\n"
      "               arguments give the same bytes\n"
      "  --zoom M     zoom, metres per pixel (default: the paths fit the 640 x 480 screen in any\n"
      "               projection, the farthest point of an orbit 216 pixels from the centre;\n"
      "               for cluster, the farthest body at the start 180 pixels out)\n"
      "  --days D     run length, days (default: per scenario, below)\n"
      "  --step S     time step, seconds (default: per scenario, below)\n"
      "  -o FILE      write the state to FILE, which is replaced only once the new one is whole\n"
      "               (-o -: standard output)\n"
      "\n"
      "solar: the Sun and the eight planets, or with --inner the Sun, Mercury, Venus, Earth and\n"
      "  Mars. Masses in kg and mean densities in g/cm^3 are the usual reference values (Sun\n"
      "  1.9885e30 at 1.408). Orbits are the real mean orbits at epoch J2000.0 (2000-01-01 12:00\n"
      "  TT): positions and velocities from the J2000 mean elements of the approximate Keplerian\n"
      "  elements of the planets (a, e, inclination, mean longitude, longitudes of perihelion and\n"
      "  of the node; Earth is the Earth-Moon barycentre's orbit), in the ecliptic frame of\n"
      "  J2000 (x toward the vernal equinox, z toward the ecliptic north pole). --circular puts\n"
      "  each planet instead on a circular orbit in the ecliptic at its semi-major axis, at its\n"
      "  J2000 mean longitude. No random numbers. Run length: one orbit of the outermost planet\n"
      "  (Neptune, or Mars with --inner); step: 4 hours (over 500 per orbit of Mercury).\n"
      "\n"
      "binary: two stars on an orbit of separation (semi-major axis) --a AU and eccentricity --e,\n"
      "  starting at apastron, in the x-y plane; star masses --m1 and --m2 in solar masses\n"
      "  (default %g, %g, --a %g, --e %g). Each star has the mean density of a main-sequence\n"
      "  star of its mass (1.408 g/cm^3 x M^-1.4, from R ~ M^0.8). --planets N (0 to 6, default\n"
      "  0) adds planets of --pmass Jupiter masses (default %g, density 1.326 g/cm^3) on circular\n"
      "  orbits about the pair, the first 1.3 times beyond the limit of stable circumbinary\n"
      "  orbits, each next one 1.6 times as far. The seed turns the orbit and places the\n"
      "  planets. Run length: one orbit of the outermost planet, or three of the stars; step: at\n"
      "  least 300 per orbit of the stars, more the more eccentric.\n"
      "\n"
      "cluster N: a Plummer sphere of N bodies (2 to 640) in virial equilibrium: total mass\n"
      "  --mass kg (default %g), Plummer radius --radius m (default %g), all bodies of equal\n"
      "  mass at density --density g/cm^3 (default %g). Positions and velocities are drawn by\n"
      "  the standard recipe (Aarseth, Henon and Wielen 1974) inside 5 Plummer radii, with no\n"
      "  two bodies touching; the centre of mass and the total momentum are then removed, and\n"
      "  one factor on every velocity makes 2K = |W| for the bodies as drawn (the cut and the\n"
      "  sample would leave it a few per cent off).\n"
      "  Run length: three periods of an orbit in the core, 2 pi sqrt(R^3/(G M)); step: 1/400\n"
      "  of that period.\n"
      "\n"
      "disk N: a star of --star solar masses (default %g; main-sequence density, as above) and N\n"
      "  planetesimals (1 to 639) on near-circular orbits in a thin disk from --from to --to AU\n"
      "  (default %g to %g), together --mass Earth masses (default %g), at density --density\n"
      "  g/cm^3 (default %g), with rms eccentricity --e (default %g) and rms inclination half of\n"
      "  it, in radians. The defaults make the planetesimals large and loose so that they\n"
      "  collide and merge within the run. Run length: 3 orbits at the outer edge; step: 1/200\n"
      "  of an orbit at the inner edge.\n"
      "\n"
      "eight: three stars of --mass solar masses each (default %g; main-sequence density, as\n"
      "  above) chasing one another along one figure-eight curve, the three-body choreography\n"
      "  of equal masses, its size set by the length unit --a AU (default %g; the eight is 2.16\n"
      "  of it across). No random numbers. Run length: one period (368 days at the defaults);\n"
      "  step: at least 8000 per period.\n"
      "\n"
      "info FILE: reads FILE (\"-\" for standard input) as orvant-c does, with its messages on a\n"
      "  refusal (status 1), and prints each body (its kinetic energy, and its potential energy\n"
      "  in the field of the others) and the totals: bodies, mass, centre of mass, momentum,\n"
      "  kinetic and potential energy (G = %g), the closest pair, the pairs that overlap\n"
      "  (orvant-c merges them in its first step) and a zoom that fits every body on the 640 x\n"
      "  480 screen in the xy projection. Its refusals go to standard error. --softening M:\n"
      "  the potential of a run with a softening of M metres, -G ma mb / sqrt(d^2 + M^2).\n"
      "  --csv FILE...: one CSV table instead, a header and a row per file (bodies, mass,\n"
      "  energies, momentum, angular momentum, centre of mass, days to go), its figures summed\n"
      "  and printed as the run's log does: the end states of an ensemble as one table.\n"
      "\n"
      "extend FILE DAYS: reads FILE (\"-\" for standard input) as orvant-c does and writes it\n"
      "  back with DAYS (0 or more) added to the run length left, so that a run that reached\n"
      "  its end goes on for DAYS more: orvant-c then makes exactly the passes of DAYS days\n"
      "  (after a run that reached its end, the same as one run as long as both). The length\n"
      "  written lies half a step beyond the last pass, so that its six decimals cannot add or\n"
      "  drop one. --zoom M and --step S set the zoom and the step; -o OUT as above. A state\n"
      "  that would not load again is refused (status 1). A run ended early with e or Ctrl-C\n"
      "  needs no extend: it goes on when its file is loaded again.\n"
      "\n"
      "at START TRACK PASS: the state file of pass PASS of a run that started from START and\n"
      "  wrote TRACK (the track of orvant-c): START's zoom and step, the bodies of its block of\n"
      "  that pass in exact digits, and the run length still to go after it, so that running it\n"
      "  ends with the bodies of the whole run (with ORVANT_EXACT=1 for the end state). A torn\n"
      "  last block (a killed run) is left out. Refused (status 2): a pass the track does not\n"
      "  hold (the nearest tracked passes are named), and a track whose pass-0 block is not\n"
      "  START's bodies bit for bit. -o OUT as above.\n"
      "\n"
      "compare START END: reads two state files (say a run's start and end) and prints their\n"
      "  bodies, merges, total mass, momentum, kinetic, potential and total energy and angular\n"
      "  momentum, each with its relative change, to show how well the run kept them.\n"
      "  --bodies then compares the two body by body, slot for slot (two runs of one start, a\n"
      "  resumed run against an uninterrupted one, a run against a reference): the largest and\n"
      "  the root-mean-square distance between their positions (m) and between their\n"
      "  velocities (m/s), with the slot of the largest, or \"identical\". Tables of different\n"
      "  counts are refused (status 2). --softening M as for info.\n"
      "\n"
      "ORVANT_EXACT=1: every state written in the shortest digits that read back as the very\n"
      "  same values, not six decimals (0 or unset: six decimals; anything else: status 2).\n",
      b.m1, b.m2, b.a, b.e, b.pmass, c.mass, c.radius, c.density, d.star, d.from, d.to, d.mass,
      d.density, d.e, e.mass, e.a, gconstant);
}

// ---- arguments -----------------------------------------------------------------------------

struct option {
  // Holds the leading dashes too, as parse compares it with the argument as typed, up to any '='.
  const char* name;
  bool flag;  // takes no value
  // Borrowed from argv, either the next argument or the part after '='. It stays null for a flag,
  // so only the options that take a value may have it read.
  const char* value = nullptr;
  bool set = false;
};

// Reads the option's value as a number in lo to hi. The upper end is included; the lower one only
// when openlo is false, so with lo 0 and openlo set "0" is refused. The parameter `what` completes
// the sentence "must be ..." in the refusal.
double number(const option& o, double lo, double hi, bool openlo, const char* what) {
  const char* s = o.value;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  // The empty string needs its own test, since strtod stops at its end and *end alone would look
  // fine. *end catches trailing text such as "5x", and isfinite catches "nan", "inf" and an
  // overflow such as "1e400".
  bool ok =
      *s != '\0' && *end == '\0' && std::isfinite(v) && (openlo ? v > lo : v >= lo) && v <= hi;
  if (!ok) refuse("%s must be %s, not \"%s\"", o.name, what, s);
  return v;
}

long whole(const char* name, const char* s, long lo, long hi) {
  char* end = nullptr;
  // strtol clamps an overflowing number to LONG_MAX or LONG_MIN and tells only through errno,
  // which it does not clear on success. PASS allows values up to LONG_MAX, so there the range test
  // alone would let a clamped number through.
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (*s == '\0' || *end != '\0' || errno != 0 || v < lo || v > hi)
    refuse("%s must be a whole number from %ld to %ld, not \"%s\"", name, lo, hi, s);
  return v;
}

// Read digit by digit because strtoull would take a sign and leading blanks and turn "-1" into the
// largest seed. Here any character but a digit is refused.
uint64_t seedof(const option& o) {
  const char* s = o.value;
  bool ok = *s != '\0';
  uint64_t v = 0;
  for (const char* c = s; ok && *c; ++c) {
    // A character below '0' wraps round to a very large unsigned value, so the one test d > 9
    // rejects both sides of the digit range.
    unsigned d = (unsigned)(*c - '0');
    // Tests for overflow before multiplying. With v at 1844674407370955161, a next digit of 5
    // gives exactly the largest 64-bit value and passes; with 6 the quotient is one lower and the
    // number is refused.
    if (d > 9 || v > (UINT64_MAX - d) / 10)
      ok = false;
    else
      v = v * 10 + d;
  }
  if (!ok) refuse("--seed must be a whole number from 0 to 18446744073709551615, not \"%s\"", s);
  return v;
}

// Reads the arguments after the scenario's name into `opts` (the common ones first) and the
// one count the scenario may take.
void parse(int argc, char** argv, std::vector<option>& opts, const char** count) {
  // The caller has already cut off the program name, the command and any arguments with fixed
  // places, so each item left is an option, an option's value or the count.
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" is not an option: it stands for a standard stream, so it is treated as a plain
    // argument.
    if (arg[0] != '-' || arg[1] == '\0') {
      // A null `count` means the command takes no plain argument here; a filled one means a second
      // was given. The caller must therefore start *count at null.
      if (count == nullptr || *count != nullptr) refuse("unexpected argument \"%s\"", arg);
      *count = arg;
      continue;
    }
    std::string key = arg;
    const char* inl = nullptr;
    size_t eq = key.find('=');
    // Only names with two dashes are split: "--a=2" becomes the key "--a" and the value "2", while
    // "-o=x" stays whole and is refused as unknown. An empty value, as in "--a=", is kept and left
    // to the reader of that option.
    if (key.rfind("--", 0) == 0 && eq != std::string::npos) {
      inl = arg + eq + 1;
      key.resize(eq);
    }
    // Points into opts, which keeps its size throughout the loop, so the pointer stays valid.
    option* hit = nullptr;
    for (option& o : opts)
      if (key == o.name) hit = &o;
    if (hit == nullptr) refuse("unknown option %s", key.c_str());
    // A repeated option is an error, so neither of two conflicting values wins silently.
    if (hit->set) refuse("%s given twice", hit->name);
    hit->set = true;
    if (hit->flag) {
      if (inl) refuse("%s takes no value", hit->name);
      continue;
    }
    if (inl) {
      hit->value = inl;
    } else {
      if (i + 1 >= argc) refuse("%s needs a value", hit->name);
      // The next argument is taken whatever it begins with. "-o -" can so name standard output,
      // and "--days -5" reaches the range check and is refused there with its value quoted.
      hit->value = argv[++i];
    }
  }
}

// Null when the option was not given. The result points into opts, so the vector must neither grow
// nor go away while it is in use; for a flag only the null test has a meaning.
const option* given(const std::vector<option>& opts, const char* name) {
  for (const option& o : opts)
    if (std::strcmp(o.name, name) == 0 && o.set) return &o;
  return nullptr;
}

// What will be written, as written: a state that loads again, and a zoom and a step whose six
// decimals are above 0.
void check_written() {
  // The text itself is dropped; the call is made for the reason it may leave in why.
  failure why;
  state_text(w, why);
  if (why) refuse("these values give a state that would not load again: %s", why.message.c_str());
  // Room for any finite double under %f: the largest has 309 digits, plus the point, six decimals
  // and the null.
  char text[400];
  std::snprintf(text, sizeof text, "%f", (double)w.zo);
  // The value is judged after a round trip through its text. A zoom of 4e-7 prints as 0.000000 and
  // is refused, 6e-7 prints as 0.000001 and passes. The negated test also refuses a NaN, for which
  // every comparison is false.
  if (!(std::strtod(text, nullptr) > 0))
    refuse("the zoom %g m/px would be written as %s: it must be at least 0.000001", w.zo, text);
  std::snprintf(text, sizeof text, "%f", w.h);
  if (!(std::strtod(text, nullptr) > 0))
    refuse("the time step %g s would be written as %s: it must be at least 0.000001", w.h, text);
}

// The exit status once standard output is flushed. A failure already said keeps its status
// and says nothing more.
int flushed(int status) { return status != 0 ? status : output_status(status); }

// Says what a tool came to on standard error, and gives its exit status: 0 when it did its
// work, 2 when what was asked was refused, else 1.
int said(const gen::verdict& v) {
  // An empty failure converts to false and means success. The other two outcomes differ only by
  // the refused flag that the tool set.
  if (!v.why) return 0;
  say_on_stderr(v.why);
  return v.refused ? 2 : 1;
}

// ---- the scenarios -------------------------------------------------------------------------

// The value of option `name` when given, checked against its range, else `dflt`.
double real(const std::vector<option>& opts, const char* name, double dflt, double lo, double hi,
            bool openlo, const char* what) {
  // The default is returned as it is; only a value the user gave is held to the range.
  const option* p = given(opts, name);
  return p ? number(*p, lo, hi, openlo, what) : dflt;
}

// The count and the seed are unnamed because this scenario uses neither; they are there to fit the
// signature in the scenario table.
std::string solar(const std::vector<option>& opts, const char*, uint64_t) {
  gen::solaropts so;
  so.inner = given(opts, "--inner") != nullptr;
  so.circular = given(opts, "--circular") != nullptr;
  return gen::solar(so, w);
}

// Starts from the struct's defaults and passes each back to real() as the fallback, so an option
// left out keeps its default.
std::string binary(const std::vector<option>& opts, const char*, uint64_t seed) {
  gen::binaryopts bo;
  bo.m1 = real(opts, "--m1", bo.m1, 0, 1000, true, "a mass above 0 and at most 1000 solar masses");
  bo.m2 = real(opts, "--m2", bo.m2, 0, 1000, true, "a mass above 0 and at most 1000 solar masses");
  bo.a = real(opts, "--a", bo.a, 0, 1e6, true, "a separation above 0 and at most 1e6 AU");
  // The upper end stops short of 1, where an orbit is no longer a closed ellipse.
  bo.e = real(opts, "--e", bo.e, 0, 0.99, false, "an eccentricity from 0 to 0.99");
  if (const option* o = given(opts, "--planets"))
    bo.planets = (int)whole("--planets", o->value, 0, 6);
  bo.pmass = real(opts, "--pmass", bo.pmass, 0, 1e5, true,
                  "a mass above 0 and at most 1e5 Jupiter masses");
  return gen::binary(bo, seed, w);
}

// count is not null here: the table marks this scenario as counted, and generate refuses a missing
// N before it calls the builder.
std::string cluster(const std::vector<option>& opts, const char* count, uint64_t seed) {
  gen::clusteropts co;
  co.n = (int)whole("N", count, 2, cap);
  co.mass = real(opts, "--mass", co.mass, 0, 1e40, true, "a mass above 0 and at most 1e40 kg");
  co.radius =
      real(opts, "--radius", co.radius, 0, 1e20, true, "a radius above 0 and at most 1e20 m");
  co.density = real(opts, "--density", co.density, 0, 1e6, true,
                    "a density above 0 and at most 1e6 g/cm^3");
  return gen::cluster(co, seed, w);
}

std::string disk(const std::vector<option>& opts, const char* count, uint64_t seed) {
  gen::diskopts d;
  // One place fewer than the table holds, because the star takes a slot of its own.
  d.n = (int)whole("N", count, 1, cap - 1);
  d.star =
      real(opts, "--star", d.star, 0, 1000, true, "a mass above 0 and at most 1000 solar masses");
  d.mass =
      real(opts, "--mass", d.mass, 0, 1e9, true, "a mass above 0 and at most 1e9 Earth masses");
  d.density = real(opts, "--density", d.density, 0, 1e6, true,
                   "a density above 0 and at most 1e6 g/cm^3");
  d.from = real(opts, "--from", d.from, 0, 1e6, true, "a distance above 0 and at most 1e6 AU");
  d.to = real(opts, "--to", d.to, 0, 1e6, true, "a distance above 0 and at most 1e6 AU");
  d.e = real(opts, "--e", d.e, 0, 0.5, false, "an eccentricity from 0 to 0.5");
  // Compared only once both are read, since giving just one of them can put it on the wrong side
  // of the other's default. Equal distances are refused too, as the disk needs a width.
  if (!(d.to > d.from)) refuse("--to (%g AU) must lie beyond --from (%g AU)", d.to, d.from);
  return gen::disk(d, seed, w);
}

std::string eight(const std::vector<option>& opts, const char*, uint64_t) {
  gen::eightopts eo;
  eo.mass =
      real(opts, "--mass", eo.mass, 0, 1000, true, "a mass above 0 and at most 1000 solar masses");
  eo.a = real(opts, "--a", eo.a, 0, 1e6, true, "a length above 0 and at most 1e6 AU");
  return gen::eight(eo, w);
}

// Each scenario: its name, whether it takes the number of bodies N, its own options (after the
// common ones; the unused places have no name), and what reads them and fills `w`, returning
// why it could not. A table of constants, so that nothing is allocated before main.
struct scenario {
  const char* name;
  bool counted;
  // Places left out of an initializer have a null name, which is how generate knows to skip them.
  // binary and disk fill all six, so a seventh option needs a larger array.
  option opts[6];
  // Returns an empty string on success, else the reason, which generate shows as a refusal.
  std::string (*build)(const std::vector<option>& opts, const char* count, uint64_t seed);
};

// generate copies these options before parsing, so the values of a run are not stored in the
// table. A new scenario needs a row here and its name in the help and in gen_main's messages.
const scenario scenarios[] = {
    {"solar", false, {{"--inner", true}, {"--circular", true}}, solar},
    {"binary",
     false,
     {{"--m1", false},
      {"--m2", false},
      {"--a", false},
      {"--e", false},
      {"--planets", false},
      {"--pmass", false}},
     binary},
    {"cluster", true, {{"--mass", false}, {"--radius", false}, {"--density", false}}, cluster},
    {"disk",
     true,
     {{"--star", false},
      {"--mass", false},
      {"--density", false},
      {"--from", false},
      {"--to", false},
      {"--e", false}},
     disk},
    {"eight", false, {{"--mass", false}, {"--a", false}}, eight},
};

// ---- the commands ----------------------------------------------------------------------------

// The files among the arguments from argv[2] on, and the options, anywhere among them, into
// `opts`.
std::vector<char*> files_and_options(int argc, char** argv, std::vector<option>& opts) {
  // The files are set apart first because parse, called without a count, refuses every plain
  // argument. For "compare A --softening 5 B" the files are A and B, and parse sees only
  // "--softening 5"; without the pairing below, the 5 would pass for a third file.
  std::vector<char*> files, given_opts;
  for (int i = 2; i < argc; ++i) {
    // A lone "-" counts as a file, the name for standard input.
    if (argv[i][0] != '-' || argv[i][1] == '\0') {
      files.push_back(argv[i]);
      continue;
    }
    // An unknown option is passed on by itself, and parse then refuses it by name.
    given_opts.push_back(argv[i]);
    // An option that takes a value, not given after '=', takes the next argument.
    for (const option& o : opts)
      if (!o.flag && std::strcmp(argv[i], o.name) == 0 && i + 1 < argc)
        given_opts.push_back(argv[++i]);
  }
  parse((int)given_opts.size(), given_opts.data(), opts, nullptr);
  return files;
}

// --softening EPS: the pull's softening of the run, for its potential energy.
double softening(const std::vector<option>& opts) {
  // Zero, the default, leaves the potential energy unsoftened.
  return real(opts, "--softening", 0, 0, 1e30, false, "a length from 0 to 1e30 m");
}

// info FILE [--softening EPS], or info --csv FILE...
int info(int argc, char** argv, bool) {
  // --csv is recognized only right after info. Everything behind it is a file name, even when it
  // begins with a dash, so no other option can be combined with it.
  if (argc >= 3 && std::strcmp(argv[2], "--csv") == 0) {
    if (argc < 4) refuse("name the state files of the table: info --csv FILE...");
    // The braces wrap a plain failure in a verdict without the refused mark, so a file that cannot
    // be loaded gives status 1.
    return said({gen::summary_table(std::vector<const char*>(argv + 3, argv + argc))});
  }
  std::vector<option> opts = {{"--softening", false}};
  const std::vector<char*> files = files_and_options(argc, argv, opts);
  if (files.size() != 1) refuse("name one state file");
  // The softening is an argument of the call and so is checked before the file is opened: a bad
  // value is refused with nothing printed of the state.
  return said({gen::summary(files[0], softening(opts))});
}

// compare START END [--bodies] [--softening EPS], the options anywhere among the files.
int comparing(int argc, char** argv, bool) {
  std::vector<option> opts = {{"--bodies", true}, {"--softening", false}};
  const std::vector<char*> files = files_and_options(argc, argv, opts);
  if (files.size() != 2) refuse("name two state files, START and END");
  // The files keep their order on the command line, so the first is START and the changes run from
  // it to the second.
  return said(gen::compare(files[0], files[1], given(opts, "--bodies") != nullptr,
                           softening(opts)));
}

// extend FILE DAYS [-o OUT] [--zoom M] [--step S]
int extending(int argc, char** argv, bool exact) {
  // FILE and DAYS have fixed places, argv[2] and argv[3], and options are read only from argv[4]
  // on. This test must come before either is touched.
  if (argc < 4) refuse("name a state file and the days to add: extend FILE DAYS");
  std::vector<option> opts = {{"--zoom", false}, {"--step", false}, {"-o", false}};
  parse(argc - 4, argv + 4, opts, nullptr);
  gen::extend_options eo;
  eo.file = argv[2];
  // DAYS is no option, but a temporary one made around it lets number() do the check and name it
  // in the refusal. Zero is allowed and adds nothing to the run length.
  eo.days = number({"DAYS", false, argv[3]}, 0, 1e30, false, "a number of days from 0 to 1e30");
  const option* o;
  // The assignment is meant: o receives the option or null, and set_zoom whether there was one.
  // extend replaces the file's zoom or step only where the matching flag is set.
  if ((eo.set_zoom = (o = given(opts, "--zoom"))))
    eo.zoom = (float)number(*o, 0, FLT_MAX, true, "a zoom above 0 in metres per pixel");
  if ((eo.set_step = (o = given(opts, "--step"))))
    eo.step = number(*o, 0, 1e30, true, "a time step above 0 and at most 1e30 seconds");
  if ((o = given(opts, "-o"))) eo.out = o->value;
  eo.exact = exact;
  std::string note;
  // extend fills w and tries to load the result again before anything is written, so on a failure
  // an existing OUT is left as it was.
  const gen::verdict v = gen::extend(eo, w, note);
  if (v.why) return said(v);
  // A note is only a warning: the state is still written and the exit status does not change.
  if (!note.empty()) warn(note);
  return said({gen::write(eo.out, w, exact)});
}

// at START TRACK PASS [-o OUT]: always in exact digits, so that the bodies are the block's.
int at_pass(int argc, char** argv, bool) {
  // Three arguments with fixed places are needed, and the options start behind them at argv[5].
  if (argc < 5) refuse("name the run's start, its track and a pass: at START TRACK PASS");
  std::vector<option> opts = {{"-o", false}};
  parse(argc - 5, argv + 5, opts, nullptr);
  gen::at_options ao;
  ao.start = argv[2];
  ao.track = argv[3];
  // No upper limit but that of the type; whether the track holds the pass is for gen::at to find
  // out.
  ao.pass = whole("PASS", argv[4], 0, LONG_MAX);
  const gen::verdict v = gen::at(ao, w);
  if (v.why) return said(v);
  const option* o = given(opts, "-o");
  // The exact digits are fixed here and the parameter for them is unnamed, so ORVANT_EXACT=0 does
  // not change what this command writes.
  return said({gen::write(o ? o->value : nullptr, w, true)});
}

// SCENARIO [N] [OPTIONS]: the scenario's bodies, then the common options over its zoom, run
// length and step, checked as they will be written.
int generate(const scenario& sc, int argc, char** argv, bool exact) {
  // A fresh list for this run: the options common to all scenarios, then the scenario's own from
  // the table.
  std::vector<option> opts = {
      {"--seed", false}, {"--zoom", false}, {"--days", false}, {"--step", false}, {"-o", false}};
  for (const option& own : sc.opts)
    if (own.name != nullptr) opts.push_back(own);
  const char* count = nullptr;
  // A scenario without N passes null, so that parse refuses a stray number instead of ignoring it.
  parse(argc - 2, argv + 2, opts, sc.counted ? &count : nullptr);
  if (sc.counted && count == nullptr) refuse("the number of bodies N is missing");

  const option* o;
  // Without --seed the seed is 1, not something random, so a repeated command gives the same
  // state.
  uint64_t seed = (o = given(opts, "--seed")) ? seedof(*o) : 1;
  // The builder must run before the common options are applied: it fills w with the scenario's own
  // run length and step, which --days and --step then replace.
  std::string why = sc.build(opts, count, seed);
  // The reason goes through "%s" because refuse takes a format, and a percent sign in the text
  // would otherwise be read as a conversion.
  if (!why.empty()) refuse("%s", why.c_str());

  // Comes from the reach the builder left in w, and stands unless --zoom replaces it.
  w.zo = (float)gen::fitzoom(w.reach, gen::fitpx);
  if ((o = given(opts, "--zoom")))
    w.zo = (float)number(*o, 0, FLT_MAX, true, "a zoom above 0 in metres per pixel");
  // The run length is kept as a float; the limit of 1e30 lies well below the largest float, so the
  // cast cannot overflow.
  if ((o = given(opts, "--days")))
    w.t = (float)number(*o, 0, 1e30, false, "a run length from 0 to 1e30 days");
  if ((o = given(opts, "--step")))
    w.h = number(*o, 0, 1e30, true, "a time step above 0 and at most 1e30 seconds");
  // Must follow the overrides, since it judges the final values, and precede the write, so that a
  // refusal leaves an existing output file alone.
  check_written();

  o = given(opts, "-o");
  return said({gen::write(o ? o->value : nullptr, w, exact)});
}

// --help or -h anywhere, or --version alone: printed, and true.
bool answered(int argc, char** argv) {
  // All arguments are scanned before any is parsed, so --help works after a mistaken option too.
  // It even wins where it stands as another option's value, as in "-o -h".
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      help();
      return true;
    }
  }
  // With anything beside it, --version is taken for a scenario name and refused as unknown.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("orvant-gen %s\n", version);
    return true;
  }
  return false;
}

int gen_main(int argc, char** argv) {
  // Comes before the environment is looked at, so a bad ORVANT_EXACT does not keep the help from
  // being shown.
  if (answered(argc, argv)) return flushed(0);
  // ORVANT_EXACT=1: every state written in the exact digits of its values. The other variables
  // named ORVANT_ are orvant-c's, often set for both programs; one within two letters of
  // ORVANT_EXACT (none of orvant-c's is) is taken for a misspelling of it and warned of.
  for (const stray_setting& s : stray_settings({"ORVANT_EXACT"}))
    if (s.distance <= 2)
      warn(shownname(s.name.c_str()) + " is not a setting of orvant-gen; did you mean " +
           s.nearest + "?");
  bool exact = false;
  const char* digits = std::getenv("ORVANT_EXACT");
  // Unset and empty both leave exact false. Any other text must be accepted by zero_or_one, or the
  // run stops before a command is chosen.
  if (digits != nullptr && *digits != '\0' && !zero_or_one(digits, exact)) {
    say(bad_setting("ORVANT_EXACT", "0 or 1", digits));
    return 2;
  }
  if (argc < 2) refuse("name a scenario (solar, binary, cluster, disk, eight) or info FILE");
  const std::string name = argv[1];
  // The tools share one signature so that a single table can call them; those that have no use for
  // exact leave it unnamed. They are matched before the scenarios, so a scenario with the name of
  // a tool could not be reached.
  const struct {
    const char* name;
    int (*run)(int, char**, bool exact);
  } tools[] = {
      {"info", info},
      {"compare", comparing},
      {"extend", extending},
      {"at", at_pass},
  };
  for (const auto& tool : tools) {
    if (name != tool.name) continue;
    // Set before the command runs, so that its refusals begin with its name, as in "solar: unknown
    // option --x".
    scen = argv[1];
    // Output can sit in the stdio buffer and fail only when flushed, on a full disk for instance,
    // so a status of 0 has to wait for that.
    return flushed(tool.run(argc, argv, exact));
  }
  for (const scenario& sc : scenarios) {
    if (name != sc.name) continue;
    scen = argv[1];
    return flushed(generate(sc, argc, argv, exact));
  }
  // refuse does not return, so this is the end of the function for a name found in neither table.
  refuse("unknown scenario \"%s\" (solar, binary, cluster, disk, eight, info, extend, at, compare)",
         argv[1]);
}

}  // namespace

// A failed allocation anywhere is a failure like any other: said, status 1, never an abort.
int main(int argc, char** argv) {
  // A reader of standard output that goes away, or a file grown past the size limit, is a
  // failed write, said on standard error with status 1, not a silent death by the signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Ignored, it lets a write past the limit fail with EFBIG, which the code that writes can
  // report. Both signals must be set before gen_main produces output.
  std::signal(SIGXFSZ, SIG_IGN);
  return with_memory(gen_main, argc, argv, 1);
}
