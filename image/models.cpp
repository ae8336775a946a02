// The point models: their fits, their evaluation and the model's storage (see models.h).

#include "models.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "delaunay.h"
#include "models_internal.h"
#include "vornvecmat.h"

// Fits and evaluations are fixed sequences of separately rounded operations, the same bits in
// every build: no multiply and add may fuse, whatever flags compile this file.
VORN_FP_RULES

namespace {

// Indexed by PointModelKind, as kMinimum is: a new kind needs its entry at the same place in both
// tables.
const char* const kNames[kPointModelKinds] = {"affine",    "similarity", "projective", "poly2",
                                              "poly3",     "tps",        "mls-affine", "mls-similarity",
                                              "mls-rigid", "piecewise",  "shepard"};
// The forward kinds need at most 4 pairs, which the fixed arrays in consensus rely on.
const int kMinimum[kPointModelKinds] = {3, 2, 4, 6, 10, 3, 3, 2, 2, 3, 1};

// Must pass before a kind indexes either table.
bool validKind(int kind) { return kind >= 0 && kind < kPointModelKinds; }

// The models fitted from the source points to the destination points (then inverted).
bool forwardKind(PointModelKind kind) {
  return kind == kModelAffine || kind == kModelSimilarity || kind == kModelProjective;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format as it does for printf.
void say(char* reason, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(char* reason, size_t size, const char* format, ...) {
  // A caller that wants no words passes null or size 0. Otherwise vsnprintf cuts the text to fit
  // and still ends it with a zero.
  if (reason == nullptr || size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, size, format, args);
  va_end(args);
}

template <typename T>
T* copyOf(const T* p, size_t count, bool* ok) {
  // An array the model does not have stays null and is no failure; only a failed malloc clears
  // *ok. It is never set to true here, so one flag can serve a run of copies.
  if (p == nullptr) return nullptr;
  T* q = static_cast<T*>(std::malloc(count * sizeof(T)));
  if (q == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(q, p, count * sizeof(T));
  return q;
}

void releaseArrays(PointModel& m) {
  std::free(m.source);
  std::free(m.destination);
  std::free(m.weights);
  std::free(m.nodes);
  std::free(m.triangles);
  std::free(m.inliers);
  // Nulled after the free, so releasing the same model twice does no harm.
  m.source = m.destination = m.weights = m.nodes = nullptr;
  m.triangles = nullptr;
  m.inliers = nullptr;
}

void reset(PointModel& m) {
  releaseArrays(m);
  // The arrays have to go first here only in the sense that nothing may still be owned when the
  // members return to their defaults; count then marks the model as unfitted.
  m = PointModel();
}

// The centroid of the n points and the scale that makes their mean distance from it sqrt 2;
// false when they all coincide (or the numbers overflow).
bool normaliser(const double* p, int n, double* cx, double* cy, double* s) {
  double sx = 0.0, sy = 0.0;
  for (int k = 0; k < n; k++) {
    sx += xOf(p, k);
    sy += p[2 * k + 1];
  }
  *cx = sx / n;
  *cy = sy / n;
  double d = 0.0;
  for (int k = 0; k < n; k++) d += Matrx::safeHypot(xOf(p, k) - *cx, yOf(p, k) - *cy);
  const double mean = d / n;
  // The negated test also catches a NaN mean, which overflowing coordinates can produce.
  if (!(mean > 0.0) || !std::isfinite(mean)) return false;
  *s = std::sqrt(2.0) / mean;
  // A tiny but positive mean can still make the scale overflow.
  return std::isfinite(*s);
}

// True when the n points all lie on one line, to rounding: the smaller axis of their scatter
// is below 1e-6 of the larger (in standard deviation).
bool collinear(const double* p, int n) {
  double cx, cy, s;
  // Coincident points count as collinear too; fitPointModel calls normaliser again to tell the two
  // cases apart.
  if (!normaliser(p, n, &cx, &cy, &s)) return true;
  double a = 0.0, b = 0.0, c = 0.0;
  for (int k = 0; k < n; k++) {
    const double x = s * (xOf(p, k) - cx), y = s * (yOf(p, k) - cy);
    a += x * x;
    b += x * y;
    c += y * y;
  }
  // The eigenvalues of the scatter matrix [a b; b c] are mean - spread and mean + spread. For (-1,
  // 0), (0, 0), (1, 0) the scale is 2.12, so a = 9 and b = c = 0: small is 0, large is 9, and the
  // points are collinear.
  const double mean = 0.5 * (a + c), spread = Matrx::safeHypot(0.5 * (a - c), b);
  const double small = mean - spread, large = mean + spread;
  // Eigenvalues are squared deviations, so the ratio 1e-6 becomes 1e-12. The negation makes a NaN
  // count as collinear.
  return !(small > 1e-12 * large);
}

// The first pair of equal points among the n, by a sort of their indices; false when all
// differ. order is scratch of n ints.
bool findCoincident(const double* p, int n, int* order, int* first, int* second) {
  for (int k = 0; k < n; k++) order[k] = k;
  // Sorting by x, then y, puts equal points next to each other, so comparing neighbours is enough.
  // The index as last key makes the order the same for every sort implementation.
  std::sort(order, order + n, [p](int a, int b) {
    const double ax = xOf(p, a), ay = yOf(p, a), bx = xOf(p, b), by = yOf(p, b);
    return ax < bx || (ax == bx && (ay < by || (ay == by && a < b)));
  });
  // With several coincident pairs, the one reported is first in coordinate order, not the one with
  // the lowest indices.
  for (int k = 0; k + 1 < n; k++) {
    const int a = order[k], b = order[k + 1];
    if (xOf(p, a) == xOf(p, b) && yOf(p, a) == yOf(p, b)) {
      *first = std::min(a, b);
      *second = std::max(a, b);
      return true;
    }
  }
  return false;
}

// ---- affine, similarity, projective: source -> destination on the pairs listed in `use`

// The least-squares solution of A x = b for each column of b, by the SVD of A; false when the
// smallest singular value is below 1e-10 of the largest (A's columns not independent).
bool leastSquares(const Matrx& A, const Matrx& b, Matrx& x) {
  Matrx U, W, V;
  if (!A.svd(U, W, V)) return false;
  const int cols = A.getXsize();
  double largest = 0.0;
  // The largest value is searched for, so no order of the singular values is assumed.
  for (int k = 0; k < cols; k++) largest = std::fmax(largest, W.get(k, 0));
  for (int k = 0; k < cols; k++)
    if (!(W.get(k, 0) > 1e-10 * largest)) return false;
  // x = V diag(1 / W) U^T b
  x.resize(cols, b.getXsize());
  for (int j = 0; j < b.getXsize(); j++) {
    // Ten is the column count of the widest system solved here, the cubic polynomial's; a model
    // with more terms needs a larger array.
    double t[10];
    for (int k = 0; k < cols; k++) {
      double dot = 0.0;
      for (int i = 0; i < A.getYsize(); i++) dot += U.get(i, k) * b.get(i, j);
      // The rank test above has ruled out a zero divisor.
      t[k] = dot / W.get(k, 0);
    }
    for (int r = 0; r < cols; r++) {
      double sum = 0.0;
      for (int k = 0; k < cols; k++) sum += V.get(r, k) * t[k];
      x.put(r, j, sum);
    }
  }
  return true;
}

// Gathers the pairs listed in use[0 .. count - 1] (all when use is null) into from/to.
void gather(const double* source, const double* destination, const int* use, int count, double* from,
            double* to) {
  // Packs the chosen pairs to the front of from and to, in the order of use, so the fits can run
  // over 0 .. count - 1 without knowing about inliers.
  for (int k = 0; k < count; k++) {
    const int i = use != nullptr ? use[k] : k;
    from[2 * static_cast<size_t>(k)] = xOf(source, i);
    from[2 * k + 1] = source[2 * i + 1];
    to[2 * static_cast<size_t>(k)] = xOf(destination, i);
    to[2 * k + 1] = destination[2 * i + 1];
  }
}

// The forward map (row by row) of the count pairs from -> to; kModelOk or the code that
// refuses them.
int fitForward(PointModelKind kind, const double* from, const double* to, int count, double (&g)[9]) {
  if (kind == kModelProjective) {
    Mat3 h;
    if (!fitHomography(from, to, count, h, true)) return kModelSingular;
    // Mat3 keeps its matrix transposed to g: h.m[j][i] is row i, column j of the map as g stores
    // it.
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) g[3 * i + j] = h.m[j][i];
    return kModelOk;
  }
  double cx, cy, s;
  // Only the from points are scaled, to keep the system well conditioned; the scale and the centre
  // are folded back into g afterwards.
  if (!normaliser(from, count, &cx, &cy, &s)) return kModelCoincident;
  if (kind == kModelAffine) {
    Matrx A, b, x;
    A.resize(count, 3);
    b.resize(count, 2);
    for (int k = 0; k < count; k++) {
      A.setRow(k, s * (xOf(from, k) - cx), s * (yOf(from, k) - cy), 1.0);
      b.put(k, 0, xOf(to, k));
      b.put(k, 1, to[2 * k + 1]);
    }
    // Columns that depend on each other mean here that the points span no plane.
    if (!leastSquares(A, b, x)) return kModelCollinear;
    // X = c0 s (x - cx) + c1 s (y - cy) + c2
    for (int r = 0; r < 2; r++) {
      const double c0 = x.get(0, r), c1 = x.get(1, r), c2 = x.get(2, r);
      // Undoes the scaling: with s = 2 and cx = 3, the term c0 * 2 * (x - 3) is 2 c0 x - 6 c0, so
      // the slope gains the factor s and the constant takes the rest.
      g[3 * static_cast<size_t>(r)] = c0 * s;
      g[3 * r + 1] = c1 * s;
      g[3 * r + 2] = c2 - c0 * s * cx - c1 * s * cy;
    }
  } else {
    // The similarity of least squares: with p and q the points about their centroids,
    // a = sum p.q / sum |p|^2, b = sum p x q / sum |p|^2.
    double qx = 0.0, qy = 0.0;
    for (int k = 0; k < count; k++) {
      qx += xOf(to, k);
      qy += to[2 * k + 1];
    }
    qx /= count;
    qy /= count;
    double dot = 0.0, cross = 0.0, norm = 0.0;
    for (int k = 0; k < count; k++) {
      // Only p carries the factor s. The quotients dot / norm and cross / norm therefore come out
      // divided by s, and the final * s restores them.
      const double px = s * (xOf(from, k) - cx), py = s * (yOf(from, k) - cy);
      const double ux = xOf(to, k) - qx, uy = yOf(to, k) - qy;
      dot += px * ux + py * uy;
      cross += px * uy - py * ux;
      norm += px * px + py * py;
    }
    const double a = dot / norm * s, b = cross / norm * s;
    // A turn and scale [a -b; b a], with the shift that carries centroid to centroid. For (0, 0),
    // (1, 0) to (0, 0), (0, 2): a = 0, b = 2 and both shifts are 0, so (1, 0) lands on (0, 2).
    g[0] = a, g[1] = -b, g[2] = qx - a * cx + b * cy;
    g[3] = b, g[4] = a, g[5] = qy - b * cx - a * cy;
  }
  // The affine and similarity maps share this last row, which makes w = 1 in applyMatrix.
  g[6] = 0.0, g[7] = 0.0, g[8] = 1.0;
  return kModelOk;
}

bool applyMatrix(const double (&g)[9], double x, double y, double* X, double* Y) {
  // The sign of w matters, so a matrix and its negative are not interchangeable here although they
  // describe the same projective map.
  const double w = g[6] * x + g[7] * y + g[8];
  if (!(w > 0.0)) return false;  // at or behind the line at infinity
  const double u = (g[0] * x + g[1] * y + g[2]) / w, v = (g[3] * x + g[4] * y + g[5]) / w;
  // A very small w can overflow the quotients; the outputs are then left unwritten.
  if (!std::isfinite(u) || !std::isfinite(v)) return false;
  *X = u;
  *Y = v;
  return true;
}

// The inverse of a forward map, scaled like fitHomography's (g[8] = 1 where it is not zero).
bool invertMatrix(const double (&g)[9], double (&inv)[9]) {
  Mat3 h, hi;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) h.m[j][i] = g[3 * i + j];
  // A forward map without an inverse is refused, since pointModelSource evaluates through the
  // inverse.
  if (!hi.invert(h)) return false;
  double big = 0.0;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) big = std::fmax(big, std::fabs(hi.m[j][i]));
  const double corner = hi.m[2][2];
  // With big = 4, a corner of 2 gives scale 0.5 and becomes 1. A corner of 1e-13 is below 4e-12
  // and counts as zero, so the largest entry sets the scale instead.
  const double scale = std::fabs(corner) > 1e-12 * big ? 1.0 / corner : 1.0 / big;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) inv[3 * i + j] = scale * hi.m[j][i];
  for (double e : inv)
    if (!std::isfinite(e)) return false;
  return true;
}

double squaredResidual(const double (&g)[9], const double* source, const double* destination, int k) {
  double X, Y;
  // A point the map cannot carry is infinitely far off: it is no inlier under a finite threshold,
  // and it makes the rms infinite.
  if (!applyMatrix(g, xOf(source, k), yOf(source, k), &X, &Y)) return INFINITY;
  const double dx = X - xOf(destination, k), dy = Y - yOf(destination, k);
  return dx * dx + dy * dy;
}

// A small generator of its own (splitmix64), so robust fits repeat on every platform.
struct Random {
  // The whole generator is this one number, so equal seeds give equal sequences.
  unsigned long long state;
  unsigned long long next() {
    unsigned long long z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 .. n - 1; n must be positive.
  int below(int n) { return static_cast<int>(next() % static_cast<unsigned long long>(n)); }
};

// RANSAC: the inlier flags of the best candidate into `inliers`; returns their number, or 0
// when no minimal set gave a candidate.
int consensus(PointModelKind kind, const double* source, const double* destination, int n, double threshold,
              unsigned char* inliers, unsigned char* scratch) {
  const int minimal = kMinimum[kind];
  // The seed is fixed and set anew on each call, so the same pairs and threshold give the same
  // inliers.
  Random random{0x5EEDull};
  const double t2 = threshold * threshold;
  int best = 0;
  double bestCost = INFINITY;
  // An upper limit, which good candidates lower below. Draws that give no candidate count against
  // it as well.
  long long draws = 2000;
  for (long long draw = 0; draw < draws; draw++) {
    int pick[4];
    for (int k = 0; k < minimal; k++) {
      bool fresh;
      // Draws again until the index differs from those already picked. This ends only because
      // fitPointModel has made sure that n is at least minimal.
      do {
        pick[k] = random.below(n);
        fresh = true;
        for (int j = 0; j < k; j++) fresh = fresh && pick[j] != pick[k];
      } while (!fresh);
    }
    double from[8], to[8], g[9];
    gather(source, destination, pick, minimal, from, to);
    // Two points always lie on one line, so the similarity skips that test; fitForward still
    // refuses two equal points.
    if ((kind != kModelSimilarity && collinear(from, minimal)) ||
        fitForward(kind, from, to, minimal, g) != kModelOk)
      continue;
    int count = 0;
    double cost = 0.0;
    for (int k = 0; k < n; k++) {
      const double r2 = squaredResidual(g, source, destination, k);
      // The flags of the current candidate go to scratch; inliers changes only when a candidate
      // wins, so it holds the best set at the end.
      scratch[k] = r2 <= t2;
      if (scratch[k]) {
        count++;
        cost += r2;
      }
    }
    // More inliers win; with equal numbers, the smaller sum of squared residuals does.
    if (count > best || (count == best && cost < bestCost)) {
      best = count;
      bestCost = cost;
      std::memcpy(inliers, scratch, static_cast<size_t>(n));
      // Draws enough to find a set this good with probability 0.999.
      const double w = static_cast<double>(count) / n;
      // The chance that one draw holds at least one outlier. With half the pairs good and 3 per
      // draw it is 1 - 0.125 = 0.875, and log(0.001) / log(0.875) rounds up to 52 draws.
      const double miss = 1.0 - std::pow(w, minimal);
      // With every pair an inlier miss is 0, whose logarithm is not finite, and no later draw
      // could have a larger set.
      if (miss <= 0.0) break;
      const double needed = std::ceil(std::log(0.001) / std::log(miss));
      // The limit only ever falls, and not below the draws already made; draw + 1 ends the loop
      // after this pass.
      if (needed < static_cast<double>(draws)) draws = std::max(static_cast<long long>(needed), draw + 1);
    }
  }
  return best;
}

// ---- the models fitted from the destination points

int termCount(PointModelKind kind) { return kind == kModelPoly2 ? 6 : 10; }

// Writes all ten terms whatever the degree, so t needs ten places. The first six are those of
// degree two and below, which lets poly2 use just the front of the array.
void terms(double x, double y, double* t) {
  t[0] = 1.0;
  t[1] = x;
  t[2] = y;
  t[3] = x * x;
  t[4] = x * y;
  t[5] = y * y;
  t[6] = t[3] * x;
  t[7] = t[3] * y;
  t[8] = x * t[5];
  t[9] = t[5] * y;
}

// U(r) = r^2 log r, from r^2; 0 at r = 0 (its limit).
inline double tpsKernel(double r2) { return r2 > 0.0 ? 0.5 * r2 * std::log(r2) : 0.0; }

int fitPoly(PointModel& m) {
  const int n = m.count, count = termCount(m.kind);
  // The terms go up to cubes, which would differ by many orders of magnitude in raw pixel
  // coordinates. The centre and scale stay in the model because evaluation must repeat the same
  // change.
  if (!normaliser(m.destination, n, &m.centre[0], &m.centre[1], &m.scale)) return kModelCoincident;
  Matrx A, b, x;
  A.resize(n, count);
  b.resize(n, 2);
  for (int k = 0; k < n; k++) {
    double t[10];
    terms(m.scale * (xOf(m.destination, k) - m.centre[0]), m.scale * (yOf(m.destination, k) - m.centre[1]),
          t);
    for (int j = 0; j < count; j++) A.put(k, j, t[j]);
    b.put(k, 0, xOf(m.source, k));
    b.put(k, 1, m.source[2 * k + 1]);
  }
  if (!leastSquares(A, b, x)) return kModelSingular;
  for (int j = 0; j < count; j++) {
    // The coefficients for x start at 0 and those for y at 10 for both degrees; poly2 uses six of
    // each ten.
    m.coefficients[j] = x.get(j, 0);
    m.coefficients[10 + j] = x.get(j, 1);
  }
  return kModelOk;
}

int fitTps(PointModel& m) {
  const int n = m.count;
  if (!normaliser(m.destination, n, &m.centre[0], &m.centre[1], &m.scale)) return kModelCoincident;
  // For each output coordinate there are n kernel weights, then the constant and the two slopes.
  // The x set comes first and the y set starts at size.
  const size_t size = static_cast<size_t>(n) + 3;
  m.weights = static_cast<double*>(std::malloc(2 * size * sizeof(double)));
  m.nodes = static_cast<double*>(std::malloc(2 * static_cast<size_t>(n) * sizeof(double)));
  // Whichever array was allocated belongs to the model already, and fitPointModel's reset frees
  // it.
  if (m.weights == nullptr || m.nodes == nullptr) return kModelNoMemory;
  for (int k = 0; k < n; k++) {
    m.nodes[2 * static_cast<size_t>(k)] = m.scale * (xOf(m.destination, k) - m.centre[0]);
    // The points are stored already scaled, so evaluation scales only the query point.
    m.nodes[2 * k + 1] = m.scale * (m.destination[2 * k + 1] - m.centre[1]);
  }
  // In coordinates scaled by s the same spline has lambda s^2 (see models.h).
  const double lambda = m.options.lambda * m.scale * m.scale;
  double sx = 0.0, sy = 0.0;
  for (int k = 0; k < n; k++) {
    sx += xOf(m.source, k);
    sy += m.source[2 * k + 1];
  }
  sx /= n;
  sy /= n;
  Matrx A, b;
  A.resize(n + 3, n + 3);
  b.resize(n + 3, 2);
  A.zero();
  b.zero();
  for (int j = 0; j < n; j++) {
    const double xj = xOf(m.nodes, j), yj = yOf(m.nodes, j);
    for (int k = 0; k < n; k++) {
      const double dx = xj - xOf(m.nodes, k), dy = yj - yOf(m.nodes, k);
      A.put(j, k, tpsKernel(dx * dx + dy * dy));
    }
    // On the diagonal lambda loosens the fit: 0 makes the spline pass through every point, and
    // larger values trade that for smoothness.
    A.put(j, j, A.get(j, j) + lambda);
    const double row[3] = {1.0, xj, yj};
    for (int c = 0; c < 3; c++) {
      // The affine columns and their mirror rows. The rows demand that the weights sum to zero,
      // alone and multiplied by x and y; their right-hand sides and the 3 x 3 corner stay at the
      // zeros set above.
      A.put(j, n + c, row[c]);
      A.put(n + c, j, row[c]);
    }
    // The source points about their centroid, which goes back into a0 below.
    b.put(j, 0, xOf(m.source, j) - sx);
    b.put(j, 1, m.source[2 * j + 1] - sy);
  }
  // Solves in place: b comes back holding the weights, which are read from it below.
  if (!Matrx::gaussJordan(A, b)) return kModelSingular;
  for (size_t k = 0; k < size; k++) {
    m.weights[k] = b.get(static_cast<int>(k), 0);
    m.weights[size + k] = b.get(static_cast<int>(k), 1);
  }
  // Adding the mean to the constant alone shifts the whole spline, so no other weight changes.
  m.weights[n] += sx;
  m.weights[size + n] += sy;
  for (size_t k = 0; k < 2 * size; k++)
    if (!std::isfinite(m.weights[k])) return kModelSingular;
  return kModelOk;
}

// The MLS map at v: see models.h. The weights' sums run over the pairs in order.
bool mlsSource(const PointModel& m, double X, double Y, double* x, double* y) {
  const int n = m.count;
  const double* P = m.destination;
  const double* p = m.source;
  const double alpha = m.options.alpha;
  // The weights, with the centroids; an exact hit gives its source point.
  double sw = 0.0, px = 0.0, py = 0.0, qx = 0.0, qy = 0.0;
  for (int k = 0; k < n; k++) {
    const double dx = xOf(P, k) - X, dy = yOf(P, k) - Y, d2 = dx * dx + dy * dy;
    // A zero distance would give an infinite weight, and this is also what makes the map meet each
    // pair exactly.
    if (d2 == 0.0) {
      *x = xOf(p, k);
      *y = p[2 * k + 1];
      return true;
    }
    // d2 is the squared distance, so the weight is distance^(-2 alpha): at distance 2 it is 1/4
    // for alpha 1 and 1/16 for alpha 2. The usual alpha of 1 avoids pow.
    const double w = alpha == 1.0 ? 1.0 / d2 : std::pow(d2, -alpha);
    sw += w;
    px += w * xOf(P, k);
    py += w * P[2 * k + 1];
    qx += w * xOf(p, k);
    qy += w * p[2 * k + 1];
  }
  px /= sw, py /= sw, qx /= sw, qy /= sw;
  const double vx = X - px, vy = Y - py;
  if (m.kind == kModelMlsAffine) {
    // M = (sum w p^T p)^-1 sum w p^T q with row vectors p, q about the centroids.
    double a = 0.0, b = 0.0, c = 0.0, e00 = 0.0, e01 = 0.0, e10 = 0.0, e11 = 0.0;
    for (int k = 0; k < n; k++) {
      // The weights are computed again, by the same expression as above, so evaluation needs no
      // scratch memory and leaves the model unchanged while threads share it.
      const double dx = xOf(P, k) - X, dy = yOf(P, k) - Y, d2 = dx * dx + dy * dy;
      const double w = alpha == 1.0 ? 1.0 / d2 : std::pow(d2, -alpha);
      const double hx = xOf(P, k) - px, hy = yOf(P, k) - py, ux = xOf(p, k) - qx, uy = yOf(p, k) - qy;
      a += w * hx * hx;
      b += w * hx * hy;
      c += w * hy * hy;
      e00 += w * hx * ux;
      e01 += w * hx * uy;
      e10 += w * hy * ux;
      e11 += w * hy * uy;
    }
    // Zero when the weighted points lie on one line, where the affine map is not determined.
    const double det = a * c - b * b;
    if (!(det != 0.0)) return false;
    // (vx, vy) A^-1 E + q*
    const double lx = (vx * c - vy * b) / det, ly = (vy * a - vx * b) / det;
    *x = lx * e00 + ly * e10 + qx;
    *y = lx * e01 + ly * e11 + qy;
  } else {
    // dot and cross measure how well the source offsets agree with the destination offsets
    // unturned and turned by a right angle; mu is the weighted spread of the destination points.
    double mu = 0.0, dot = 0.0, cross = 0.0;
    for (int k = 0; k < n; k++) {
      const double dx = xOf(P, k) - X, dy = yOf(P, k) - Y, d2 = dx * dx + dy * dy;
      const double w = alpha == 1.0 ? 1.0 / d2 : std::pow(d2, -alpha);
      const double hx = xOf(P, k) - px, hy = yOf(P, k) - py, ux = xOf(p, k) - qx, uy = yOf(p, k) - qy;
      mu += w * (hx * hx + hy * hy);
      dot += w * (hx * ux + hy * uy);
      cross += w * (hx * uy - hy * ux);
    }
    double a, b;
    if (m.kind == kModelMlsSimilarity) {
      if (!(mu > 0.0)) return false;
      a = dot / mu;
      b = cross / mu;
    } else {
      // Dividing by the length keeps the turn and drops the scale: dot 3 and cross 4 give a = 0.6
      // and b = 0.8, a pure rotation.
      const double norm = Matrx::safeHypot(dot, cross);
      if (!(norm > 0.0)) return false;  // no turn is best: the frame is undefined
      a = dot / norm;
      b = cross / norm;
    }
    *x = a * vx - b * vy + qx;
    *y = b * vx + a * vy + qy;
  }
  // *x and *y have been written by now, so a caller may use them only when this returns true.
  return std::isfinite(*x) && std::isfinite(*y);
}

bool shepardSource(const PointModel& m, double X, double Y, double* x, double* y) {
  const int n = m.count;
  const double* P = m.destination;
  const double* p = m.source;
  // The weight is distance^(-power); taken from the squared distance, that halves the exponent,
  // and power 2 needs no pow.
  const double half = 0.5 * m.options.power;
  double sw = 0.0, sx = 0.0, sy = 0.0;
  for (int k = 0; k < n; k++) {
    const double dx = xOf(P, k) - X, dy = yOf(P, k) - Y, d2 = dx * dx + dy * dy;
    if (d2 == 0.0) {
      *x = xOf(p, k);
      *y = p[2 * k + 1];
      return true;
    }
    const double w = half == 1.0 ? 1.0 / d2 : std::pow(d2, -half);
    sw += w;
    // Averages the displacements and not the source points, so one pair is enough: source (5, 5)
    // with destination (2, 3) moves every point by (3, 2).
    sx += w * (xOf(p, k) - xOf(P, k));
    sy += w * (p[2 * k + 1] - P[2 * k + 1]);
  }
  *x = X + sx / sw;
  *y = Y + sy / sw;
  return std::isfinite(*x) && std::isfinite(*y);
}

}  // namespace

// ---- storage

PointModel::~PointModel() { releaseArrays(*this); }

// The assignment frees the old arrays first, so the pointers must start as null through their
// default initialisers.
PointModel::PointModel(const PointModel& other) { *this = other; }

PointModel& PointModel::operator=(const PointModel& other) {
  // Without this, assigning a model to itself would free the arrays it is about to copy.
  if (this == &other) return *this;
  releaseArrays(*this);
  kind = other.kind;
  count = other.count;
  options = other.options;
  std::memcpy(forward, other.forward, sizeof forward);
  std::memcpy(inverse, other.inverse, sizeof inverse);
  std::memcpy(centre, other.centre, sizeof centre);
  scale = other.scale;
  std::memcpy(coefficients, other.coefficients, sizeof coefficients);
  triangleCount = other.triangleCount;
  inlierCount = other.inlierCount;
  rms = other.rms;
  largest = other.largest;
  const size_t n = static_cast<size_t>(other.count);
  // Shared by all the copies below, so one check at the end covers them.
  bool ok = true;
  source = copyOf(other.source, 2 * n, &ok);
  destination = copyOf(other.destination, 2 * n, &ok);
  // The size must match what fitTps allocates: two sets of n + 3.
  weights = copyOf(other.weights, 2 * (n + 3), &ok);
  nodes = copyOf(other.nodes, 2 * n, &ok);
  triangles = copyOf(other.triangles, 3 * static_cast<size_t>(other.triangleCount), &ok);
  inliers = copyOf(other.inliers, n, &ok);
  // Also frees the copies that did succeed. Callers can notice the failure by count, as nothing is
  // returned.
  if (!ok) reset(*this);  // out of memory: the copy is fitted to nothing
  return *this;
}

PointModel::PointModel(PointModel&& other) noexcept { *this = static_cast<PointModel&&>(other); }

PointModel& PointModel::operator=(PointModel&& other) noexcept {
  if (this == &other) return *this;
  releaseArrays(*this);
  // Takes over every member at once, pointers included. The pointers in other must then be nulled,
  // or both destructors would free the same arrays.
  std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(PointModel));
  other.source = other.destination = other.weights = other.nodes = nullptr;
  other.triangles = nullptr;
  other.inliers = nullptr;
  // Leaves other unfitted, so the evaluation functions refuse it and do not follow its null
  // arrays.
  other.count = 0;
  return *this;
}

// ---- names and words

const char* pointModelName(PointModelKind kind) { return validKind(kind) ? kNames[kind] : "unknown"; }

// The match is exact, including case; *kind is not touched when the name is unknown.
bool pointModelByName(const char* name, PointModelKind* kind) {
  if (name == nullptr || kind == nullptr) return false;
  for (int k = 0; k < kPointModelKinds; k++)
    if (std::strcmp(name, kNames[k]) == 0) {
      *kind = static_cast<PointModelKind>(k);
      return true;
    }
  return false;
}

int pointModelMinimumPairs(PointModelKind kind) { return validKind(kind) ? kMinimum[kind] : 0; }

// The texts are literals, so the caller must not free them.
const char* pointModelError(int code) {
  switch (code) {
    case kModelOk:
      return "";
    case kModelBadArgument:
      return "a missing array, a negative count or an unknown model";
    case kModelBadOption:
      return "an option out of its range, or one the model does not take";
    case kModelTooFewPairs:
      return "fewer pairs than the model needs";
    case kModelNotFinite:
      return "a coordinate that is not a finite number";
    case kModelCoincident:
      return "two pairs share the point the model is fitted from";
    case kModelCollinear:
      return "every point on one line, where the model needs a plane";
    case kModelSingular:
      return "no single model fits the points";
    case kModelNoConsensus:
      return "no set of inliers large enough for a fit";
    case kModelNoMemory:
      return "no memory for the model";
    default:
      return "unknown error";
  }
}

// ---- fitting

int fitPointModel(PointModel& model, PointModelKind kind, const double* source, const double* destination,
                  int n, const PointModelOptions& options) {
  return fitPointModel(model, kind, source, destination, n, options, nullptr, 0);
}

int fitPointModel(PointModel& model, PointModelKind kind, const double* source, const double* destination,
                  int n, const PointModelOptions& options, char* reason, size_t reasonSize) {
  // Empties the text first. The end of this function writes a general message only where the text
  // is still empty, so it depends on this.
  say(reason, reasonSize, "%s", "");
  // Comes before the checks, so a refused call leaves no old fit behind. The input arrays must
  // therefore not be the model's own.
  reset(model);
  // The limit on n keeps int products such as 2 * n from overflowing. The kind has to be checked
  // before the tables are indexed below.
  if (!validKind(kind) || source == nullptr || destination == nullptr || n < 0 || n > INT_MAX / 20) {
    say(reason, reasonSize, "%s", pointModelError(kModelBadArgument));
    return kModelBadArgument;
  }
  const char* name = kNames[kind];
  const bool robust = options.ransac != 0.0;
  // The comparisons are negated so that NaN is refused too. Each option is checked even when the
  // chosen kind does not use it.
  if (!(options.lambda >= 0.0) || !std::isfinite(options.lambda) || !(options.alpha > 0.0) ||
      !std::isfinite(options.alpha) || !(options.power > 0.0) || !std::isfinite(options.power) ||
      !(options.ransac >= 0.0) || !std::isfinite(options.ransac) || (robust && !forwardKind(kind))) {
    if (robust && !forwardKind(kind))
      say(reason, reasonSize, "a robust fit is offered for affine, similarity and projective, not %s", name);
    else
      say(reason, reasonSize, "%s: lambda must be >= 0, alpha and power > 0, ransac >= 0, all finite", name);
    return kModelBadOption;
  }
  if (n < kMinimum[kind]) {
    say(reason, reasonSize, "%s needs at least %d pairs, not %d", name, kMinimum[kind], n);
    return kModelTooFewPairs;
  }
  // The spline solves a dense system of n + 3 rows, so memory grows with n squared and time with
  // its cube.
  if (kind == kModelTps && n > kTpsMostPairs) {
    say(reason, reasonSize, "tps takes at most %d pairs, not %d", kTpsMostPairs, n);
    return kModelTooManyPairs;
  }
  for (int k = 0; k < 2 * n; k++)
    if (!std::isfinite(source[k]) || !std::isfinite(destination[k])) {
      // k runs over single coordinates: k = 5 is the y of the third pair, and 5 / 2 + 1 = 3.
      say(reason, reasonSize, "pair %d has a coordinate that is not a finite number", k / 2 + 1);
      return kModelNotFinite;
    }

  const size_t N = static_cast<size_t>(n);
  PointModel& m = model;
  m.kind = kind;
  m.count = n;
  m.options = options;
  m.source = static_cast<double*>(std::malloc(2 * N * sizeof(double)));
  m.destination = static_cast<double*>(std::malloc(2 * N * sizeof(double)));
  // Scratch for findCoincident, freed on every path below.
  int* order = static_cast<int*>(std::malloc(N * sizeof(int)));
  if (m.source == nullptr || m.destination == nullptr || order == nullptr) {
    std::free(order);
    reset(m);
    say(reason, reasonSize, "%s", pointModelError(kModelNoMemory));
    return kModelNoMemory;
  }
  std::memcpy(m.source, source, 2 * N * sizeof(double));
  std::memcpy(m.destination, destination, 2 * N * sizeof(double));

  // What the model is fitted from: the source points for the forward models, else the
  // destination points.
  const bool forward = forwardKind(kind);
  // The checks below look at the side the fit takes as its input, since that is where repeated or
  // collinear points spoil it.
  const double* from = forward ? source : destination;
  const char* fromName = forward ? "source" : "destination";
  int code = kModelOk;
  int first = 0, second = 0;
  // These models pass through every pair, so two pairs at one point would ask for two values
  // there. A spline with lambda above 0 only comes near its points and may have repeats.
  const bool exact = kind == kModelPiecewise || kind == kModelShepard || kind == kModelMlsAffine ||
                     kind == kModelMlsSimilarity || kind == kModelMlsRigid ||
                     (kind == kModelTps && options.lambda == 0.0);
  // The kinds left out can work with points on one line: they turn, scale or shift, and do not
  // solve for a full affine part.
  const bool plane = kind != kModelSimilarity && kind != kModelMlsSimilarity && kind != kModelMlsRigid &&
                     kind != kModelShepard;
  if (exact && findCoincident(from, n, order, &first, &second)) {
    say(reason, reasonSize, "pairs %d and %d share the %s point (%g, %g)", first + 1, second + 1, fromName,
        xOf(from, first), yOf(from, first));
    code = kModelCoincident;
  } else if (plane && collinear(from, n) && !robust) {
    // A robust fit skips this branch, as consensus tests its own draws and the inliers are tested
    // again before the final fit. Here normaliser separates a single repeated point from a true
    // line.
    double cx, cy, s;
    if (!normaliser(from, n, &cx, &cy, &s))
      say(reason, reasonSize, "every %s point is the same", fromName);
    else
      say(reason, reasonSize, "every %s point lies on one line; %s needs them spread over a plane", fromName,
          name);
    code = normaliser(from, n, &cx, &cy, &s) ? kModelCollinear : kModelCoincident;
  }
  std::free(order);
  if (code != kModelOk) {
    reset(m);
    return code;
  }

  if (forward) {
    double* from2 = static_cast<double*>(std::malloc(2 * N * sizeof(double)));
    double* to2 = static_cast<double*>(std::malloc(2 * N * sizeof(double)));
    int* use = static_cast<int*>(std::malloc(N * sizeof(int)));
    // (N >= the model's minimum of pairs, so never 0; the 1 tells the analyser as much.)
    unsigned char* scratch = static_cast<unsigned char*>(std::malloc(N + 1));
    // Belongs to the model and stays null for a fit over all pairs, so a non-null array tells that
    // the fit was robust.
    if (robust) m.inliers = static_cast<unsigned char*>(std::malloc(N + 1));
    if (from2 == nullptr || to2 == nullptr || use == nullptr || scratch == nullptr ||
        (robust && m.inliers == nullptr)) {
      code = kModelNoMemory;
    } else {
      int used = n;
      if (robust) {
        used = consensus(kind, source, destination, n, options.ransac, m.inliers, scratch);
        // Also covers 0, returned when no draw gave a candidate.
        if (used < kMinimum[kind]) code = kModelNoConsensus;
        // Lists the inliers by rising index; the list is as long as the count consensus returned.
        for (int k = 0, j = 0; k < n; k++)
          if (m.inliers[k]) use[j++] = k;
      }
      if (code == kModelOk) {
        // The final map is fitted to all the inliers and not just to the winning draw. The flags
        // remain those of that draw's candidate.
        gather(source, destination, robust ? use : nullptr, used, from2, to2);
        // Each draw was spread out only for its own candidate, so the final set gets the same
        // test.
        if (robust && collinear(from2, used) && kind != kModelSimilarity) code = kModelCollinear;
        if (code == kModelOk) code = fitForward(kind, from2, to2, used, m.forward);
        if (code == kModelOk && !invertMatrix(m.forward, m.inverse)) code = kModelSingular;
        if (code == kModelOk) {
          m.inlierCount = used;
          double sum = 0.0, worst = 0.0;
          for (int k = 0; k < used; k++) {
            // For the forward models the residuals are distances at the destination, over the
            // pairs used; for the others below they are distances at the source.
            const double r2 = squaredResidual(m.forward, from2, to2, k);
            sum += r2;
            worst = std::fmax(worst, r2);
          }
          m.rms = std::sqrt(sum / used);
          m.largest = std::sqrt(worst);
        }
      }
    }
    std::free(from2);
    std::free(to2);
    std::free(use);
    std::free(scratch);
  } else {
    // The moving least squares and Shepard kinds have nothing to solve: each evaluation works
    // directly from the stored pairs.
    m.inlierCount = n;
    if (kind == kModelPoly2 || kind == kModelPoly3) {
      code = fitPoly(m);
    } else if (kind == kModelTps) {
      code = fitTps(m);
    } else if (kind == kModelPiecewise) {
      // The array goes to the model, which frees it with the rest. A result of -2 means no memory,
      // and other failures are reported as collinear points.
      const int r = delaunayTriangulate(destination, n, &m.triangles, &m.triangleCount);
      code = r == 0 ? kModelOk : r == -2 ? kModelNoMemory : kModelCollinear;
    }
    if (code == kModelOk) {
      double sum = 0.0, worst = 0.0;
      for (int k = 0; k < n; k++) {
        double x, y;
        double r2 = INFINITY;
        // Measures the fit through the public evaluation, so count, kind and the fitted arrays
        // must be set by now. A pair without a source point keeps an infinite residual.
        if (pointModelSource(m, xOf(destination, k), yOf(destination, k), &x, &y)) {
          const double dx = x - xOf(source, k), dy = y - yOf(source, k);
          r2 = dx * dx + dy * dy;
        }
        sum += r2;
        worst = std::fmax(worst, r2);
      }
      m.rms = std::sqrt(sum / n);
      m.largest = std::sqrt(worst);
      // One pair that cannot be evaluated makes the rms infinite, so the whole fit is refused.
      if (!std::isfinite(m.rms)) code = kModelSingular;
    }
  }
  if (code != kModelOk) {
    // Keeps a more exact message if one was written earlier.
    if (reason != nullptr && reasonSize > 0 && reason[0] == '\0') {
      if (code == kModelSingular)
        say(reason, reasonSize, "no single %s model carries these points (the system is singular)", name);
      else if (code == kModelNoConsensus)
        say(reason, reasonSize, "no %d pairs agree within %g px", kMinimum[kind], options.ransac);
      else if (code == kModelCollinear)
        say(reason, reasonSize, "the %s points used lie on one line", fromName);
      else
        say(reason, reasonSize, "%s", pointModelError(code));
    }
    // A failed fit leaves an empty model, never one that is half filled.
    reset(m);
  }
  return code;
}

// ---- evaluation

bool pointModelSource(const PointModel& m, double X, double Y, double* x, double* y) {
  // An unfitted, reset or moved-from model has count 0 and null arrays, so this must come before
  // any of them is read.
  if (m.count <= 0 || x == nullptr || y == nullptr) return false;
  switch (m.kind) {
    case kModelAffine:
    case kModelSimilarity:
    case kModelProjective:
      // The forward kinds are fitted from source to destination, so finding a source point takes
      // the inverse.
      return applyMatrix(m.inverse, X, Y, x, y);
    case kModelPoly2:
    case kModelPoly3: {
      double t[10];
      // The same centre and scale as in fitPoly; the coefficients mean nothing in raw coordinates.
      terms(m.scale * (X - m.centre[0]), m.scale * (Y - m.centre[1]), t);
      const int count = termCount(m.kind);
      double sx = 0.0, sy = 0.0;
      for (int j = 0; j < count; j++) {
        sx += m.coefficients[j] * t[j];
        sy += m.coefficients[10 + j] * t[j];
      }
      *x = sx;
      *y = sy;
      return std::isfinite(sx) && std::isfinite(sy);
    }
    case kModelTps: {
      const int n = m.count;
      const double qx = m.scale * (X - m.centre[0]), qy = m.scale * (Y - m.centre[1]);
      const double* wx = m.weights;
      // Skips the n + 3 numbers of the x set.
      const double* wy = m.weights + n + 3;
      // The kernels a block at a time, then the sums in order.
      double sx = 0.0, sy = 0.0, u[128];
      // With 300 points the blocks hold 128, 128 and 44. The sums still run in the order of the
      // points, so the block size does not change the rounding.
      for (int k0 = 0; k0 < n; k0 += 128) {
        const int end = n - k0 < 128 ? n - k0 : 128;
        const double* node = m.nodes + 2 * static_cast<size_t>(k0);
        for (int k = 0; k < end; k++) {
          const double dx = qx - xOf(node, k), dy = qy - yOf(node, k);
          u[k] = tpsKernel(dx * dx + dy * dy);
        }
        for (int k = 0; k < end; k++) {
          sx += wx[k0 + k] * u[k];
          sy += wy[k0 + k] * u[k];
        }
      }
      *x = sx + (wx[n] + wx[n + 1] * qx + wx[n + 2] * qy);
      *y = sy + (wy[n] + wy[n + 1] * qx + wy[n + 2] * qy);
      return std::isfinite(*x) && std::isfinite(*y);
    }
    case kModelMlsAffine:
    case kModelMlsSimilarity:
    case kModelMlsRigid:
      return mlsSource(m, X, Y, x, y);
    case kModelShepard:
      return shepardSource(m, X, Y, x, y);
    case kModelPiecewise: {
      // Tries the triangles one after another, so a single lookup takes time in proportion to
      // their number. Points outside all of them have no source.
      const int t = piecewiseTriangle(m, X, Y);
      if (t < 0) return false;
      piecewiseApply(m, t, X, Y, x, y);
      return true;
    }
  }
  // Reached only with a kind outside the enumeration.
  return false;
}

bool tpsDerivatives(const PointModel& m, double X, double Y, double (&f)[2][4]) {
  // The model must be a fitted spline, as neither its kind nor its arrays are checked here. Each
  // row of f gets the value, the X and Y derivatives and the mixed one.
  const int n = m.count;
  const double qx = m.scale * (X - m.centre[0]), qy = m.scale * (Y - m.centre[1]);
  const double* w[2] = {m.weights, m.weights + n + 3};
  double v[2] = {0.0, 0.0}, gx[2] = {0.0, 0.0}, gy[2] = {0.0, 0.0}, gxy[2] = {0.0, 0.0};
  for (int k = 0; k < n; k++) {
    const double dx = qx - xOf(m.nodes, k), dy = qy - yOf(m.nodes, k), r2 = dx * dx + dy * dy;
    if (!(r2 > 0.0)) continue;  // U, its gradient and (by symmetry) its cross term are 0 here
    // From U = 0.5 r2 log r2: the x-derivative is dx (log r2 + 1), and its y-derivative is 2 dx dy
    // / r2. At dx = dy = 1, r2 is 2, g is 1.693 and c is 1.
    const double lg = std::log(r2), u = 0.5 * r2 * lg, g = lg + 1.0, c = 2.0 * dx * dy / r2;
    for (int a = 0; a < 2; a++) {
      v[a] += w[a][k] * u;
      gx[a] += w[a][k] * (dx * g);
      gy[a] += w[a][k] * (dy * g);
      gxy[a] += w[a][k] * c;
    }
  }
  for (int a = 0; a < 2; a++) {
    f[a][0] = v[a] + (w[a][n] + w[a][n + 1] * qx + w[a][n + 2] * qy);
    // The sums are in scaled coordinates, so each derivative by X or Y brings one factor of scale,
    // and the mixed one brings two.
    f[a][1] = m.scale * (gx[a] + w[a][n + 1]);
    f[a][2] = m.scale * (gy[a] + w[a][n + 2]);
    f[a][3] = m.scale * m.scale * gxy[a];
  }
  return std::isfinite(f[0][0]) && std::isfinite(f[1][0]);
}

bool pointModelDestination(const PointModel& m, double x, double y, double* X, double* Y) {
  // Only the forward kinds have a closed map in this direction; the others are fitted from the
  // destination side and answer false.
  if (m.count <= 0 || !forwardKind(m.kind) || X == nullptr || Y == nullptr) return false;
  return applyMatrix(m.forward, x, y, X, Y);
}

// ---- piecewise: the triangle a point falls in, and its affine map

namespace {

// Barycentric coordinates (l1, l2) of (X, Y) in triangle t (l0 = 1 - l1 - l2).
void barycentric(const PointModel& m, int t, double X, double Y, double* l1, double* l2) {
  const int* c = m.triangles + 3 * static_cast<size_t>(t);
  const double* P = m.destination;
  const double ax = xOf(P, c[0]), ay = yOf(P, c[0]);
  const double e1x = xOf(P, c[1]) - ax, e1y = yOf(P, c[1]) - ay;
  const double e2x = xOf(P, c[2]) - ax, e2y = yOf(P, c[2]) - ay;
  const double vx = X - ax, vy = Y - ay;
  // Twice the signed area; its sign cancels, so the corners may run either way round. For (0, 0),
  // (4, 0), (0, 2) and the point (1, 1), d = 8, l1 = 2 / 8 = 0.25 and l2 = 4 / 8 = 0.5.
  const double d = e1x * e2y - e1y * e2x;
  *l1 = (vx * e2y - vy * e2x) / d;
  *l2 = (e1x * vy - e1y * vx) / d;
}

}  // namespace

bool piecewiseContains(const PointModel& m, int t, double X, double Y) {
  double l1, l2;
  barycentric(m, t, X, Y, &l1, &l2);
  // A small margin, as a fraction of the triangle, so that rounding does not leave a point on a
  // shared edge outside both neighbours.
  const double eps = 1e-12;
  return l1 >= -eps && l2 >= -eps && 1.0 - l1 - l2 >= -eps;
}

int piecewiseTriangle(const PointModel& m, double X, double Y) {
  // A point on a shared edge goes to the triangle with the lower index; piecewiseMap keeps the
  // same rule, so both give the same answer there.
  for (int t = 0; t < m.triangleCount; t++)
    if (piecewiseContains(m, t, X, Y)) return t;
  return -1;
}

void piecewiseApply(const PointModel& m, int t, double X, double Y, double* x, double* y) {
  double l1, l2;
  // The weights found among the destination corners are applied to the source corners, which gives
  // the affine map. There is no test that the point lies inside: outside, the map simply extends.
  barycentric(m, t, X, Y, &l1, &l2);
  const int* c = m.triangles + 3 * static_cast<size_t>(t);
  const double* p = m.source;
  const double ax = xOf(p, c[0]), ay = yOf(p, c[0]);
  *x = ax + l1 * (xOf(p, c[1]) - ax) + l2 * (xOf(p, c[2]) - ax);
  *y = ay + l1 * (p[2 * c[1] + 1] - ay) + l2 * (p[2 * c[2] + 1] - ay);
}
