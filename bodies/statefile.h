// The state file: three run parameters (zoom, run length, time step), then one record per body.
#pragma once

#include <cstdio>
#include <string>

constexpr int loadfail = -2;  // getdat's result when the file was refused (message printed)

// Reads the state file `name` into the run parameters and the nine columns, deriving each
// radius. Returns the last occupied slot r (-1 for no bodies), or loadfail after printing on
// standard output why the file cannot be loaded (where, and what is wrong).
int getdat(const char* name, float& zo, float& t, double& h, double* x, double* y, double* z,
           double* m, double* ro, double* ra, double* vx, double* vy, double* vz);

// The same, from a stream already open; `name` is only shown in messages.
int loaddat(FILE* f, const char* name, float& zo, float& t, double& h, double* x, double* y,
            double* z, double* m, double* ro, double* ra, double* vx, double* vy, double* vz);

// The passes still to come of a run of t days at step h, the elapsed time being s: one for each
// value s, s + h, ... (by the main loop's own additions) at which a pass is due. Infinite for a
// step of 0 or below whose run never ends.
long double passes_left(float t, double s, double h);

// Reserves the room of the end state's text for r + 1 bodies, so that the save at the end of
// the run does not ask for memory. Throws std::bad_alloc when there is none.
void reservestate(int r);

// Writes the end state to `name`, with the run length still to go. The previous file is
// replaced only once the new one is complete, and not at all when the state has no text that
// would load again. When the save fails all the same (a full disk, a directory removed), the
// end state goes in exact digits to a rescue file that replaces nothing, named on standard
// error. Returns 0 when saved, 1 after printing why not.
int putdat(const char* name, float zo, float t, double s, double h, int r, const double* x,
           const double* y, const double* z, const double* m, const double* ro, const double* vx,
           const double* vy, const double* vz, bool exactmode = false);

// The end state as the writer writes it: the header, then one line per body, no line end
// after the last. Every number with six decimals, except a value whose six decimals would not
// load again or would read as 0 (a positive density, a zoom or a step below 0.0000005), which
// is written in the shortest exponent form that reads back as it; with `exactmode`, every
// number in the shortest digits that read back as the very double or float. The run length
// is the time still to go, in a text that makes a run loaded from it make exactly the passes
// this one had left (see statefile.cpp); `note`, when given, is set where no float can.
// When no text of the state loads (a value that is not finite, a mass and density beyond the
// radius rule), the result is empty and `why` says which slot and field; else `why` is empty.
std::string statetext(float zo, float t, double s, double h, int r, const double* x,
                      const double* y, const double* z, const double* m, const double* ro,
                      const double* vx, const double* vy, const double* vz, std::string& why,
                      bool exactmode = false, std::string* note = nullptr);

// The same on a stream already open. Returns false when a write failed, or (errno EINVAL, and
// nothing written) when the state has no text that loads.
bool writestate(FILE* f, float zo, float t, double s, double h, int r, const double* x,
                const double* y, const double* z, const double* m, const double* ro,
                const double* vx, const double* vy, const double* vz, bool exactmode = false,
                std::string* note = nullptr);

// Saves as putdat does but prints nothing and rescues nothing: returns the empty string when
// saved, else why not.
std::string savestate(const char* name, float zo, float t, double s, double h, int r,
                      const double* x, const double* y, const double* z, const double* m,
                      const double* ro, const double* vx, const double* vy, const double* vz,
                      bool exactmode = false, std::string* note = nullptr);
