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
// file is replaced only once the new one is complete. Returns 0 when saved, 1 after printing
// why not.
int putdat(const char* name, float zo, float t, double s, double h, int r, const double* x,
           const double* y, const double* z, const double* m, const double* ro, const double* vx,
           const double* vy, const double* vz);

// The format itself, on a stream already open: the header with the run length still to go,
// then one line per body, no line end after the last. Returns false when a write failed.
bool writestate(FILE* f, float zo, float t, double s, double h, int r, const double* x,
                const double* y, const double* z, const double* m, const double* ro,
                const double* vx, const double* vy, const double* vz);

// Saves as putdat does but prints nothing: returns the empty string when saved, else why not.
std::string savestate(const char* name, float zo, float t, double s, double h, int r,
                      const double* x, const double* y, const double* z, const double* m,
                      const double* ro, const double* vx, const double* vy, const double* vz);
