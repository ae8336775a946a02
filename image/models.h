// Warps from point pairs: the models a warp is fitted to ("this point goes there"), their
// evaluation at any point, and the map (or matrix) each hands the warp engine; and the
// radial-tangential lens model, which undistorts a photo or applies a distortion.
//
// DIRECTION Pairs are "source point, destination point": the source point's pixel is to land
//         on the destination point. The models with an exact inverse (affine, similarity,
//         projective) are fitted from the source points to the destination points and
//         inverted; every other model is fitted from the destination points to the source
//         points, which is the map the warp needs (a destination pixel's preimage), so each
//         destination point takes exactly its source point's pixel.
// FRAME   Points are in pixel coordinates as image editors show them (the USER FRAME): the
//         origin at the centre of the top-left pixel, x to the right, y down, one unit per
//         pixel. The engine's maps (warpMap in warp.h) are in the source frame, from the
//         lower-left corner, y up: x_engine = x + 0.5, y_engine = height - 0.5 - y.
// MODELS  (minimum pairs; what the fit solves)
//   affine       3   X = a x + b y + c, Y = d x + e y + f, least squares over the pairs.
//   similarity   2   X = a x - b y + c, Y = b x + a y + d (a turn, one scale, a shift; no
//                    mirror), least squares.
//   projective   4   fitHomography (warp.h) with its refinement: the reprojection error in
//                    destination pixels, least squares.
//   poly2, poly3 6, 10  x and y each a polynomial of total order 2 (3) in the destination
//                    point (X, Y), least squares. The destination points are first moved to
//                    their centroid and scaled to a mean distance of sqrt 2 from it (as the
//                    homography fit does), so the powers stay well conditioned at any size.
//                    Terms in the order 1, X, Y, X^2, X Y, Y^2, X^3, X^2 Y, X Y^2, Y^3 of
//                    the normalised point.
//   tps          3   thin-plate spline: f(P) = a0 + a1 X + a2 Y + sum_k w_k U(|P - P_k|),
//                    U(r) = r^2 log r, through the destination points P_k, with
//                    sum w_k = sum w_k X_k = sum w_k Y_k = 0 and (K + lambda I) w + [1 X Y] a
//                    = the source coordinates (K_jk = U(|P_j - P_k|), distances in pixels).
//                    lambda = 0 interpolates; lambda > 0 trades closeness at the points for
//                    bending energy. lambda is exactly SciPy's RBFInterpolator(kernel=
//                    "thin_plate_spline", smoothing=lambda) (epsilon 1, degree 1) on the
//                    same pixel coordinates. (The system is solved in normalised coordinates,
//                    where it is the same spline: scaling the points by s scales lambda by
//                    s^2 and shifts only the affine part.)
//   mls-affine 3, mls-similarity 2, mls-rigid 2
//                    moving least squares deformation: at each destination point v the
//                    affine (similarity, rigid) map that carries the destination points onto
//                    the source points with the least sum of w_k |map(P_k) - p_k|^2,
//                    w_k = 1 / |P_k - v|^(2 alpha), applied to v (alpha > 0, 1 by default).
//                    At a destination point itself the map gives its source point.
//   piecewise    3   the affine map of each triangle of the Delaunay triangulation of the
//                    destination points (the source points the same triangles' corners).
//                    Outside the points' convex hull there is no preimage: the edge rule
//                    (the border colour, or the kept pixel under kWarpTransparent) decides.
//   shepard      1   inverse-distance weighting of the displacements: f(v) = v + sum_k w_k
//                    (p_k - P_k) / sum_k w_k, w_k = 1 / |v - P_k|^power (power > 0, 2 by
//                    default); f(P_k) = p_k.
// REFUSED fitPointModel refuses (a negative code, and the words for it) fewer pairs than the
//         model needs, a coordinate that is NaN or infinite, two pairs with one destination
//         point where the model passes through its points (tps with lambda 0, mls-*,
//         piecewise, shepard; the least-squares models take such pairs as they come), the
//         points a model is fitted from all equal, or all on one line where the model needs
//         a plane (affine, projective, the polynomials, tps, mls-affine, piecewise), a system
//         with no single solution (points on a conic for poly2, for example), a fitted map
//         that is not invertible or not finite, and a spline of more than kTpsMostPairs pairs.
// ROBUST  options.ransac > 0 (affine, similarity and projective only): random minimal sets
//         of pairs (3, 2, 4) from a generator with a fixed seed, so a fit repeats bit for
//         bit; a pair is an inlier when the candidate carries its source point within
//         options.ransac pixels of its destination point; the largest inlier set (ties: the
//         smaller sum of squared residuals) is refitted by least squares and reported in
//         PointModel::inliers. The draws stop when a set that large is found with
//         probability 0.999 (at most 2000 draws).
// ARITHMETIC Every fit and evaluation is a fixed sequence of separately rounded double
//         operations (no fused multiply-add), so results are the same bits in every build
//         (the spline's logarithm and the weights' powers are the C library's log and pow).
#ifndef VORN_MODELS_H
#define VORN_MODELS_H

#include <cstddef>

#include "warp.h"

enum PointModelKind : int {
  kModelAffine,
  kModelSimilarity,
  kModelProjective,
  kModelPoly2,
  kModelPoly3,
  kModelTps,
  kModelMlsAffine,
  kModelMlsSimilarity,
  kModelMlsRigid,
  kModelPiecewise,
  kModelShepard
};
constexpr int kPointModelKinds = 11;

// "affine", "similarity", "projective", "poly2", "poly3", "tps", "mls-affine",
// "mls-similarity", "mls-rigid", "piecewise", "shepard"; "unknown" for any other value.
const char* pointModelName(PointModelKind kind);
// The kind of that name; false (kind unchanged) for any other name or a null one.
bool pointModelByName(const char* name, PointModelKind* kind);
// The fewest pairs the kind needs (3, 2, 4, 6, 10, 3, 3, 2, 2, 3, 1); 0 for an unknown kind.
int pointModelMinimumPairs(PointModelKind kind);

struct PointModelOptions {
  double lambda = 0;  // tps: the regularisation, >= 0
  double alpha = 1;   // mls: the weights' exponent, > 0
  double power = 2;   // shepard: the weights' exponent, > 0
  double ransac = 0;  // affine, similarity, projective: the inlier threshold in pixels; 0 = none
};

// Result codes of fitPointModel.
constexpr int kModelOk = 0;
constexpr int kModelBadArgument = -1;    // a null array, n < 0, an unknown kind
constexpr int kModelBadOption = -2;      // lambda < 0, alpha or power <= 0, ransac < 0 or not
                                         // finite, or ransac for a model without a robust fit
constexpr int kModelTooFewPairs = -3;    // fewer pairs than the model needs
constexpr int kModelNotFinite = -4;      // a coordinate is NaN or infinite
constexpr int kModelCoincident = -5;     // two pairs share the point the model is fitted from
constexpr int kModelCollinear = -6;      // every point on one line, where the model needs a plane
constexpr int kModelSingular = -7;       // the system has no single solution, or the fitted map
                                         // is not invertible or not finite
constexpr int kModelNoConsensus = -8;    // the robust fit found no inlier set of a minimal size
constexpr int kModelNoMemory = -9;       // no memory for the model's arrays
constexpr int kModelTooManyPairs = -10;  // tps beyond kTpsMostPairs pairs
// A spline solves one dense system of (n + 3)^2 elements: 4096 pairs take 134 MB and some
// 10^11 operations; more are refused rather than left to exhaust the memory.
constexpr int kTpsMostPairs = 4096;

// A fitted model. It owns its arrays (malloc'd, freed by the destructor); copies are deep and
// moves take the arrays over. A default-constructed model (count 0) is fitted to nothing:
// evaluation answers false and the warps refuse it.
struct PointModel {
  PointModelKind kind = kModelAffine;
  int count = 0;                  // the pairs fitted
  double* source = nullptr;       // count pairs x, y: the source points (user frame), a copy
  double* destination = nullptr;  // count pairs: the destination points
  PointModelOptions options;      // as fitted
  // affine, similarity, projective: forward carries (x, y, 1) of a source point to the
  // destination (row by row; affine and similarity have last row 0 0 1); inverse is its
  // inverse, the map the warp uses.
  double forward[9] = {};
  double inverse[9] = {};
  // poly2, poly3, tps: the destination points' normaliser, q = scale * (P - centre).
  double centre[2] = {};
  double scale = 0;
  // poly2, poly3: the coefficients of x (terms as above), then those of y.
  double coefficients[20] = {};
  // tps: count + 3 weights for x (w_0 .. w_{count-1}, a0, a1, a2, all for the normalised
  // destination points), then as many for y; nodes: the count normalised destination points.
  double* weights = nullptr;
  double* nodes = nullptr;
  // piecewise: triangleCount triples of pair indices, the corners of each in the order that
  // makes (B - A) x (C - A) > 0 for their destination points in user-frame numbers.
  int* triangles = nullptr;
  int triangleCount = 0;
  // A robust fit: inliers[k] is 1 for the pairs the final least squares used, else 0.
  // Without ransac every pair counts (inliers stays null, inlierCount == count).
  unsigned char* inliers = nullptr;
  int inlierCount = 0;
  // The fit's residuals over the pairs it used: for affine, similarity and projective
  // |forward(source) - destination| (destination pixels), for the others |f(destination) -
  // source| (source pixels): the root of their mean square and the largest.
  double rms = 0;
  double largest = 0;

  PointModel() = default;
  ~PointModel();
  PointModel(const PointModel& other);
  PointModel& operator=(const PointModel& other);
  PointModel(PointModel&& other) noexcept;
  PointModel& operator=(PointModel&& other) noexcept;
};

// Fits `model` (any previous content is released) to the n pairs: source and destination
// each hold n pairs x0, y0, x1, y1, ... in the user frame. Returns kModelOk or a negative
// code; on an error the model is left fitted to nothing. The overload with `reason` also
// writes a sentence naming what was refused (for example "pairs 2 and 5 share the
// destination point (10, 20)"), bounded by reasonSize, or "" on success.
int fitPointModel(PointModel& model, PointModelKind kind, const double* source, const double* destination,
                  int n, const PointModelOptions& options);
int fitPointModel(PointModel& model, PointModelKind kind, const double* source, const double* destination,
                  int n, const PointModelOptions& options, char* reason, size_t reasonSize);
// The words for a code: "fewer pairs than the model needs", ...; "" for kModelOk.
const char* pointModelError(int code);

// The source point (x, y) whose pixel lands at the destination point (X, Y), both in the
// user frame. False where the model has no value there (outside a piecewise model's hull,
// a projective point at or behind the line at infinity, a rigid MLS frame left undefined)
// or on a model fitted to nothing.
bool pointModelSource(const PointModel& model, double X, double Y, double* x, double* y);
// The destination point of the source point (x, y), for affine, similarity and projective
// (their exact forward map); false for the others, at the line at infinity, or unfitted.
bool pointModelDestination(const PointModel& model, double x, double y, double* X, double* Y);

// The map the warp of a dstWidth x dstHeight destination from a source srcHeight rows high
// uses: dstWidth * dstHeight pairs (sx, sy), destination pixels bottom row first, each the
// preimage of that pixel's centre in the engine's source frame (warp.h); NaN where the model
// has none. Every element is within 0.01 px of pointModelSource at that pixel's centre (and
// NaN exactly where it is false):
//   piecewise: each triangle's affine map evaluated over the pixels whose centres it covers;
//   every other model: cells of 64 x 64 pixels, each a bicubic Hermite patch through the
//     model's value and derivatives at its four corners (the spline's own derivatives; for
//     the others central differences 0.5 px either side). A cell is checked at nine points
//     (its centre, its edges' midpoints and the centres of its quarters) against the model
//     and taken only when every check is within 0.004 px (0.003 px for a spline's cell within
//     half its side of one of the spline's points, where its curvature grows as log r);
//     else it is split into four and checked again, down to cells of 4 pixels, which are
//     evaluated at every pixel (as is a cell with a corner where the model has no value).
//     The bound is thus checked, not proven: on 2048 x 2048 maps of 16 to 100 random pairs
//     moved by up to 60 px, the largest error measured at every pixel was 0.0051 px.
// The warps build the map in bands of 64 rows on WarpOptions::threads, the same bits for
// every count.
// Returns kWarpOk, kWarpBadArgument (a null map or model fitted to nothing, a negative size)
// or kWarpNoMemory.
int pointModelMap(const PointModel& model, int srcHeight, int dstWidth, int dstHeight, float* map);

// Warps src (srcWidth x srcHeight RGBA, bottom row first) into dst through the model: affine,
// similarity and projective as warpPicture warps by their matrix (carried to its centred
// frames), every other model by the map of pointModelMap into warpMap (piecewise too, so the
// pixels on its hull's edges are the model's, as pointModelSource has them). All filters and
// edge rules work as in warp.h; antialias follows the matrix's or the map's local Jacobian.
// Returns the warp's result code (kWarpBadArgument also for a model fitted to nothing).
// dst may not be src.
int warpPointModel(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                   int dstHeight, const PointModel& model, const WarpOptions& options);

// ---- Lens distortion

// The radial-tangential model with the camera matrix (fx, fy, cx, cy) in pixels (user frame)
// and the coefficients in the usual order k1, k2, p1, p2, k3. An ideal point (u, v) becomes
// x = (u - cx) / fx, y = (v - cy) / fy, r2 = x^2 + y^2,
//   x' = x (1 + k1 r2 + k2 r2^2 + k3 r2^3) + 2 p1 x y + p2 (r2 + 2 x^2),
//   y' = y (1 + k1 r2 + k2 r2^2 + k3 r2^3) + p1 (r2 + 2 y^2) + 2 p2 x y,
// and lands at the distorted point (fx x' + cx, fy y' + cy).
struct LensModel {
  double fx = 1, fy = 1, cx = 0, cy = 0;
  double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;
};

// True when every number is finite and fx, fy are not 0.
bool lensValid(const LensModel& lens);
// The distorted point of the ideal point (u, v); false when the lens is not valid or the
// result is not finite.
bool lensDistort(const LensModel& lens, double u, double v, double* ud, double* vd);
// The ideal point whose distorted point is (ud, vd): Newton's method from (ud, vd), until the
// distortion of the estimate is within 1e-9 px of (ud, vd) (at most 50 steps); false when it
// does not get there (beyond the fold where the distortion turns back) or the lens is not
// valid.
bool lensUndistort(const LensModel& lens, double ud, double vd, double* u, double* v);
// The map (as pointModelMap's) of a dstWidth x dstHeight picture from a source srcHeight rows
// high: with `undistort` each destination pixel is an ideal point and its preimage its
// distorted point (the photo undistorted, with the same camera matrix); otherwise each
// destination pixel is a distorted point and its preimage its ideal point (the distortion
// applied). Evaluated at every pixel. Returns kWarpOk, kWarpBadArgument (a null map, a
// negative size, a lens that is not valid) or kWarpNoMemory.
int lensMap(const LensModel& lens, bool undistort, int srcHeight, int dstWidth, int dstHeight, float* map);
// Warps src into dst through lensMap and warpMap.
int warpLens(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
             int dstHeight, const LensModel& lens, bool undistort, const WarpOptions& options);

#endif  // VORN_MODELS_H
