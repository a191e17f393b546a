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

// Writes the end state to `name`, with the run length still to go (t - s/86400). The previous
// file is replaced only once the new one is complete, and not at all when the state has no
// text that would load again. Returns 0 when saved, 1 after printing why not.
int putdat(const char* name, float zo, float t, double s, double h, int r, const double* x,
           const double* y, const double* z, const double* m, const double* ro, const double* vx,
           const double* vy, const double* vz);

// The end state as the writer writes it: the header with the run length still to go, then one
// line per body, no line end after the last; every number with six decimals, except a value
// whose six decimals would not load again (a positive density below 0.0000005), which is
// written in exponent form. When no text of the state loads (a value that is not finite, a
// mass and density beyond the radius rule), the result is empty and `why` says which slot and
// field; else `why` is empty.
std::string statetext(float zo, float t, double s, double h, int r, const double* x,
                      const double* y, const double* z, const double* m, const double* ro,
                      const double* vx, const double* vy, const double* vz, std::string& why);

// The same on a stream already open. Returns false when a write failed, or (errno EINVAL, and
// nothing written) when the state has no text that loads.
bool writestate(FILE* f, float zo, float t, double s, double h, int r, const double* x,
                const double* y, const double* z, const double* m, const double* ro,
                const double* vx, const double* vy, const double* vz);

// Saves as putdat does but prints nothing: returns the empty string when saved, else why not.
std::string savestate(const char* name, float zo, float t, double s, double h, int r,
                      const double* x, const double* y, const double* z, const double* m,
                      const double* ro, const double* vx, const double* vy, const double* vz);
