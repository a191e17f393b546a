// Two bodies that touch become one.
#pragma once

// Folds body b into body a (a < b <= r): summed mass, conserved momentum, centre of mass,
// mass-weighted density, radius by the radius rule; then body b is removed (the last
// body takes its slot) and the status screen shows the merge.
void merge(int a, int b, double* x, double* y, double* z, double* m, double* ro, double* ra,
           double* vx, double* vy, double* vz, int& r, float& zo);
