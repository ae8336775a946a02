// The Delaunay triangulation the piecewise-affine model is built on (internal to the library).
#ifndef VORN_DELAUNAY_H
#define VORN_DELAUNAY_H

// Triangulates the n points x0, y0, x1, y1, ... (n >= 3, no two equal, not all on one line):
// *triangles becomes a malloc'd array of *count triples of point indices, each ordered so that
// (B - A) x (C - A) > 0, covering the points' convex hull. Returns 0; -1 when every point lies
// on one line (or n < 3), -2 when there is no memory. Four or more points on one circle are
// split by whichever diagonal the construction reached first.
int delaunayTriangulate(const double* points, int n, int** triangles, int* count);

#endif  // VORN_DELAUNAY_H
