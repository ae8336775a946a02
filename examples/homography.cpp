// homography: fit the 3 x 3 projective transform that carries four points onto four others.
//
// A homography H maps a point (x, y) to (u, v) through homogeneous coordinates:
//
//     (u', v', w') = H * (x, y, 1),   u = u' / w',  v = v' / w'.
//
// H has nine entries but only eight degrees of freedom (any multiple of H maps every point
// alike), so four point pairs, two equations each, fix it. Writing h for H's entries row by
// row, u * w' = u' and v * w' = v' give for every pair the two linear equations
//
//     [ -x  -y  -1   0   0   0   u x   u y   u ] . h = 0
//     [  0   0   0  -x  -y  -1   v x   v y   v ] . h = 0
//
// Stacked, they form an 8 x 9 matrix A with A h = 0: h spans A's null space. The singular
// value decomposition A = U diag(W) V^T finds it: the column of V that belongs to the
// smallest singular value (zero here, up to rounding) is the unit vector h that makes |A h|
// smallest. This is the direct linear transform.
//
// Then the fit is checked with Vec3::mul, and once more against geometry it never saw: a
// homography keeps straight lines straight, so the centre of the square, where its
// diagonals cross, must land where the diagonals of the target quadrilateral cross.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vornvecmat.h"

struct Point {
  double x, y;
};

// The unit square and the quadrilateral it is to be carried onto.
static const Point kFrom[4] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
static const Point kTo[4] = {{1.0, 1.0}, {4.0, 0.5}, {3.5, 3.0}, {0.5, 2.0}};

// A point fits when it lands this close to its target.
static const double kTolerance = 1e-9;

// The two rows of the direct linear transform for the pair (p, q), at rows r and r + 1.
static void addPair(Matrx& A, int r, Point p, Point q) {
  A.setRow(r, -p.x, -p.y, -1.0, 0.0, 0.0, 0.0, q.x * p.x, q.x * p.y, q.x);
  A.setRow(r + 1, 0.0, 0.0, 0.0, -p.x, -p.y, -1.0, q.y * p.x, q.y * p.y, q.y);
}

// H = the 3 x 3 matrix whose rows are h(0..2), h(3..5), h(6..8), from column col of V,
// scaled so that H(2, 2) = 1 (which also fixes the sign the SVD happened to choose).
static Mat3 fromColumn(const Matrx& V, int col) {
  Mat3 H;
  const double s = 1.0 / V.get(8, col);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) H.m[j][i] = s * V.get(3 * i + j, col);
  return H;
}

// (x, y) as the homogeneous point (x, y, 1), and back.
static Vec3 homogeneous(Point p) {
  Vec3 v;
  v.row[0] = p.x;
  v.row[1] = p.y;
  v.row[2] = 1.0;
  return v;
}

static Point cartesian(const Vec3& v) { return {v.row[0] / v.row[2], v.row[1] / v.row[2]}; }

// The point p carried through H.
static Point apply(const Mat3& H, Point p) {
  Vec3 v = homogeneous(p);
  v.mul(H, v);  // the result may go into an operand
  return cartesian(v);
}

// Where the lines a-c and b-d cross: in homogeneous coordinates the line through two points
// is their cross product, and the point on two lines is the cross product of the lines.
static Point crossing(Point a, Point b, Point c, Point d) {
  Vec3 l1, l2, x;
  l1.cross(homogeneous(a), homogeneous(c));
  l2.cross(homogeneous(b), homogeneous(d));
  x.cross(l1, l2);
  return cartesian(x);
}

// Prints the point's image and its residual, the larger of the distances from the target
// in x and in y; true when the residual is within tolerance.
static bool check(const char* name, const Mat3& H, Point p, Point target) {
  const Point q = apply(H, p);
  const double residual = std::fmax(std::fabs(q.x - target.x), std::fabs(q.y - target.y));
  const bool ok = residual <= kTolerance;
  printf("%-8s (%f, %f) -> (%f, %f)  target (%f, %f)  residual %.1e %s\n", name, p.x, p.y, q.x, q.y, target.x,
         target.y, residual, ok ? "ok" : "MISSED");
  return ok;
}

int main(int argc, char** argv) {
  // No arguments: --help says what the program does, anything else is refused (exit 2).
  const char kUsage[] =
      "usage: homography\n"
      "Fits the 3 x 3 projective transform that carries the unit square onto a fixed\n"
      "quadrilateral with the SVD, and checks it on the corners and on the centre.\n";
  for (int i = 1, options = 1; i < argc; i++) {
    if (options && strcmp(argv[i], "--") == 0) {
      options = 0;
    } else if (options && (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)) {
      fputs(kUsage, stdout);
      return 0;
    } else {
      fprintf(stderr, "homography: %s %s\n%s",
              options && argv[i][0] == '-' ? "unknown option" : "unexpected argument", argv[i], kUsage);
      return 2;
    }
  }

  Matrx A;
  A.resize(8, 9);
  for (int k = 0; k < 4; k++) addPair(A, 2 * k, kFrom[k], kTo[k]);

  // A is 8 x 9: U comes back 8 x 9 (with a zero column), W 9 x 1, V 9 x 9.
  Matrx U, W, V;
  if (!A.svd(U, W, V)) {
    printf("the singular value decomposition did not converge\n");
    return 1;
  }

  // The singular values come in no particular order: look for the smallest.
  int smallest = 0;
  for (int i = 1; i < W.getYsize(); i++)
    if (W.get(i, 0) < W.get(smallest, 0)) smallest = i;
  printf("singular values of the 8 x 9 matrix A:\n");
  for (int i = 0; i < W.getYsize(); i++) printf(" %f", W.get(i, 0));
  printf("\nthe smallest is W(%d): h is column %d of V\n", smallest, smallest);

  const Mat3 H = fromColumn(V, smallest);
  H.print("H");

  printf("\nthe four corners, within %.0e:\n", kTolerance);
  bool ok = true;
  const char* names[4] = {"corner 0", "corner 1", "corner 2", "corner 3"};
  for (int k = 0; k < 4; k++) ok = check(names[k], H, kFrom[k], kTo[k]) && ok;

  printf("\nthe crossing of the diagonals, which the fit never saw:\n");
  const Point centre = crossing(kFrom[0], kFrom[1], kFrom[2], kFrom[3]);
  const Point target = crossing(kTo[0], kTo[1], kTo[2], kTo[3]);
  ok = check("centre", H, centre, target) && ok;

  printf("\n%s\n", ok ? "every point lands on its target" : "the fit is off");
  return ok ? 0 : 1;
}
