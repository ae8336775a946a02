// homography: fit the 3 x 3 projective transform that carries points onto others, with the
// library's fitHomography (image/warp.h), and check it on points it never saw.
//
// A homography H maps a point (x, y) to (u, v) through homogeneous coordinates:
//
//     (u', v', w') = H * (x, y, 1),   u = u' / w',  v = v' / w'.
//
// H has nine entries but only eight degrees of freedom (any multiple of H maps every point
// alike), so four point pairs, two equations each, fix it. Writing h for H's entries row by
// row, u * w' = u' and v * w' = v' give for every pair two linear equations in h,
//
//     [ -x  -y  -1   0   0   0   u x   u y   u ] . h = 0
//     [  0   0   0  -x  -y  -1   v x   v y   v ] . h = 0,
//
// and the unit vector h that makes the stacked system smallest is the right singular vector
// of its smallest singular value (the direct linear transform). Solved as written, the system
// mixes entries of 1 with entries of u x, which reach 1.7e7 at the corner of a 4096 picture,
// and loses as many digits; so fitHomography first moves each point set to its centroid and
// scales it to a mean distance of sqrt 2, solves there, and undoes the two moves. With more
// than four pairs, which measured points never fit exactly, it can then refine h to the least
// sum of squared distances between h(from) and to, which is what one wants minimised.
//
// The three fits below: the unit square onto a quadrilateral; the corners of a 4096 x 4096
// picture onto a perspective view of it, at pixel scale; and eight measured pairs, each off by
// a few tenths of a pixel, fitted with and without the refinement (for so mild a perspective
// the linear fit is close already; the refinement still takes it to the least distance).
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "no_arguments.h"
#include "vornvecmat.h"
#include "warp.h"

// (x, y) as the homogeneous point (x, y, 1), and back.
static Vec3 homogeneous(double x, double y) {
  Vec3 v;
  v.row[0] = x;
  v.row[1] = y;
  v.row[2] = 1.0;
  return v;
}

// The distance, the larger of those in x and in y, between H(p[2k], p[2k+1]) and
// (q[2k], q[2k+1]).
static double residual(const Mat3& H, const double* p, const double* q, size_t k) {
  Vec3 v = homogeneous(p[2 * k], p[2 * k + 1]);
  v.mul(H, v);  // the result may go into an operand
  return std::fmax(std::fabs(v.row[0] / v.row[2] - q[2 * k]), std::fabs(v.row[1] / v.row[2] - q[2 * k + 1]));
}

// The root mean square distance between H(p) and q over n pairs.
static double rms(const Mat3& H, const double* p, const double* q, size_t n) {
  double sum = 0.0;
  for (size_t k = 0; k < n; k++) {
    Vec3 v = homogeneous(p[2 * k], p[2 * k + 1]);
    v.mul(H, v);
    const double du = v.row[0] / v.row[2] - q[2 * k], dv = v.row[1] / v.row[2] - q[2 * k + 1];
    sum += du * du + dv * dv;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

// Where the lines a-c and b-d cross (points given as x, y pairs): in homogeneous coordinates
// the line through two points is their cross product, and the point on two lines is the cross
// product of the lines.
static void crossing(const double* p, double* out) {
  Vec3 l1, l2, x;
  l1.cross(homogeneous(p[0], p[1]), homogeneous(p[4], p[5]));
  l2.cross(homogeneous(p[2], p[3]), homogeneous(p[6], p[7]));
  x.cross(l1, l2);
  out[0] = x.row[0] / x.row[2];
  out[1] = x.row[1] / x.row[2];
}

// The unit square and the quadrilateral it is to be carried onto.
static const double kSquare[8] = {0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0};
static const double kQuad[8] = {1.0, 1.0, 4.0, 0.5, 3.5, 3.0, 0.5, 2.0};

// The corners of a 4096 x 4096 picture, and where a camera looking at it slantwise sees them.
static const double kPicture[8] = {0.0, 0.0, 4096.0, 0.0, 4096.0, 4096.0, 0.0, 4096.0};
static const double kView[8] = {150.0, 80.0, 2572.1, -221.0, 3864.2, 3466.1, 1358.8, 6428.9};

// Eight points of a grid and where they were measured after a slight perspective warp: each
// coordinate is off by up to 0.3 px.
static const double kGrid[16] = {0, 0, 500, 0, 1000, 0, 0, 500, 1000, 500, 0, 1000, 500, 1000, 1000, 1000};
static const double kMeasured[16] = {20.30,   9.80,   527.26, 25.13,   1029.90, 39.70,   24.45,   509.75,
                                     1024.56, 534.61, 29.16,  1000.20, 526.98,  1009.46, 1019.37, 1019.32};

// A point fits when it lands this close to its target, in the units of its coordinates.
static const double kTolerance = 1e-9;

int main(int argc, char** argv) {
  // No arguments: --help says what the program does, anything else is refused (exit 2).
  const char kUsage[] =
      "usage: homography\n"
      "Fits 3 x 3 projective transforms to point pairs with the library's fitHomography: the\n"
      "unit square onto a quadrilateral, the corners of a 4096 x 4096 picture onto a perspective\n"
      "view, and eight measured pairs with and without refinement; checks each fit.\n";
  const int status = checkNoArguments("homography", kUsage, argc, argv);
  if (status >= 0) return status;

  bool ok = true;

  printf("1. The unit square onto a quadrilateral\n");
  Mat3 H;
  if (!fitHomography(kSquare, kQuad, 4, H, false)) {
    printf("no homography carries the square so\n");
    return 1;
  }
  H.print("H");
  printf("\n");
  double centre[2], target[2];
  crossing(kSquare, centre);
  crossing(kQuad, target);
  const char* names[4] = {"corner 0", "corner 1", "corner 2", "corner 3"};
  for (size_t k = 0; k < 4; k++) {
    const double r = residual(H, kSquare, kQuad, k);
    printf("%s (%f, %f) -> (%f, %f)  residual %.1e %s\n", names[k], kSquare[2 * k], kSquare[2 * k + 1],
           kQuad[2 * k], kQuad[2 * k + 1], r, r <= kTolerance ? "ok" : "MISSED");
    ok = ok && r <= kTolerance;
  }
  // A homography keeps straight lines straight: where the square's diagonals cross must land
  // where the quadrilateral's cross, a point the fit never saw.
  const double r = residual(H, centre, target, 0);
  printf("the crossing of the diagonals (%f, %f) -> (%f, %f)  residual %.1e %s\n", centre[0], centre[1],
         target[0], target[1], r, r <= kTolerance ? "ok" : "MISSED");
  ok = ok && r <= kTolerance;

  printf("\n2. The corners of a 4096 x 4096 picture onto a perspective view, in pixels\n");
  if (!fitHomography(kPicture, kView, 4, H, false)) {
    printf("no homography carries the picture so\n");
    return 1;
  }
  H.print("H");
  double worst = 0.0;
  for (size_t k = 0; k < 4; k++) worst = std::fmax(worst, residual(H, kPicture, kView, k));
  printf("\nthe largest residual at the corners: %.1e px %s\n", worst, worst <= kTolerance ? "ok" : "MISSED");
  ok = ok && worst <= kTolerance;

  printf("\n3. Eight measured pairs, off by up to 0.3 px\n");
  Mat3 plain, refined;
  if (!fitHomography(kGrid, kMeasured, 8, plain, false) ||
      !fitHomography(kGrid, kMeasured, 8, refined, true)) {
    printf("no homography fits the measurements\n");
    return 1;
  }
  const double before = rms(plain, kGrid, kMeasured, 8), after = rms(refined, kGrid, kMeasured, 8);
  printf("root mean square distance from the measurements:\n");
  printf("  the linear fit        %.6f px\n", before);
  printf("  refined               %.6f px %s\n", after, after <= before ? "ok" : "WORSE");
  ok = ok && after <= before;
  refined.print("refined H");

  printf("\n%s\n", ok ? "every fit lands on its targets" : "a fit is off");
  return ok ? 0 : 1;
}
