// What the point models' files share inside the library (not installed).
#ifndef VORN_MODELS_INTERNAL_H
#define VORN_MODELS_INTERNAL_H

#include <cstddef>

#include "models.h"

// Point k of an array of pairs x0, y0, x1, y1, ...
inline double xOf(const double* p, int k) { return p[2 * static_cast<size_t>(k)]; }
inline double yOf(const double* p, int k) { return p[2 * static_cast<size_t>(k) + 1]; }

// Piecewise models: whether triangle t holds the destination point (X, Y) (its edges
// included, to 1e-12 in barycentric terms), the first triangle that does (-1: none), and the
// source point that triangle's affine map gives.
bool piecewiseContains(const PointModel& m, int t, double X, double Y);
int piecewiseTriangle(const PointModel& m, double X, double Y);
void piecewiseApply(const PointModel& m, int t, double X, double Y, double* x, double* y);

// The thin-plate spline at the destination point (X, Y) with its derivatives: f[a] holds, for
// x (a = 0) and y (a = 1), the value, d/dX, d/dY and d2/dXdY. False where not finite.
bool tpsDerivatives(const PointModel& m, double X, double Y, double (&f)[2][4]);

#endif  // VORN_MODELS_INTERNAL_H
