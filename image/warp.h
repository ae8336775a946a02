// Picture warping: an RGBA picture resampled through a 3 x 3 homogeneous matrix; and, at the
// end, fitHomography, which finds such a matrix from point pairs.
//
// FILTERS kWarpNearest    the source pixel the preimage falls in.
//         kWarpBilinear   2 x 2 taps, weights 1 - t and t per axis.
//         kWarpBicubic    4 x 4 taps, the cubic convolution kernel with a = -0.75.
//         kWarpLanczos    8 x 8 taps, the Lanczos kernel with a = 4 (sinc(d) sinc(d / 4)),
//                         each axis' eight weights multiplied by 1 / (their sum).
//         kWarpAntialias  follows each destination pixel's footprint: J, the Jacobian of the
//                         inverse map at the pixel's centre, gives the footprint matrix
//                         M = J J^T; the roots s1 >= s2 of its eigenvalues (the stretch along
//                         its axes e1, e2, source pixels per destination pixel) are raised to
//                         at least 1 and held to at most 16, then grown to 1 + 1.1 (s - 1).
//                         A tap at offset d from the preimage weighs k(e_0) k(e_1) with the
//                         Lanczos kernel k(e) = sinc(e) sinc(e / 2) (from a table of 2048
//                         entries per unit, the entry nearest |e|), where e is, for a
//                         footprint along its own axes, (e1 . d / s1, e2 . d / s2): the
//                         kernel's factors lie along the footprint's axes, so the filter turns
//                         with the warp; for a round one, T d with T the matrix of the
//                         footprint's axes and 1 / s as eigenvalues (its factors along the
//                         source's axes, which rounding cannot turn). Which one: with
//                         rho = s1 / s2 - 1, the round kernel up to rho = 0.001, the turned one
//                         from rho = 0.05 on, and in between their weights blended, the turned
//                         one's share rising linearly. The taps are the source pixels where
//                         either kernel is below 2 along both factors; the sum is multiplied
//                         by 1 / (the sum of the weights). Where the warp does not shrink
//                         (M <= I), e = d: an interpolating 4 x 4 filter on the source grid, so
//                         magnification stays sharp and whole-pixel moves are exact; where it
//                         shrinks, the kernel stretches along the footprint's axes, so
//                         downscales and perspective do not alias.
// EDGES   Taps that fall outside the source are taken by the edge rule (never dropped):
//         kWarpConstant    the border colour (options.border, RGBA).
//         kWarpReplicate   the nearest edge pixel.
//         kWarpReflect     the picture mirrored about its edge: ... c b a | a b c ... (the
//                          edge pixel is repeated, like a mirror placed on the edge line).
//         kWarpWrap        the picture repeated: ... b c | a b c | a b ...
//         kWarpTransparent a destination pixel whose preimage lies outside the source keeps
//                          the value dst already holds; the taps of a preimage inside are
//                          taken as kWarpReplicate takes them.
//         A destination pixel whose preimage is at or behind the line at infinity (w <= 0, or
//         not finite) takes the border colour, or under kWarpTransparent keeps its value.
//         Under kWarpConstant a pixel whose taps all lie outside takes the border colour as
//         it stands (its weights sum to 1).
//
// COORDINATES Homogeneous pixel coordinates with the origin at the picture's centre, x to the
//         right, y up, one unit per pixel: pixel (i, j) of a W x H picture (j = 0 the bottom
//         row) has its centre at (i + 0.5 - W / 2, j + 0.5 - H / 2), so centres lie on
//         half-integers along an even side and on integers along an odd one. The warp
//         `forward` maps source to destination. Each destination pixel (i, j) is computed
//         from the inverse map of its centre:
//           x = (i + 0.5) - dstWidth / 2,  y = (j + 0.5) - dstHeight / 2,
//           H = the inverse of forward by Mat3::invert (each element of H a cofactor
//               divided by det(forward), det by the first row),
//           X = H00 x + H01 y + H02,  Y = H10 x + H11 y + H12,  Z = H20 x + H21 y + H22
//               (the products added left to right),
//           sx = X / Z + srcWidth / 2,  sy = Y / Z + srcHeight / 2,
//         in doubles: (sx, sy) is the preimage in source pixels from the source's lower-left
//         corner, where pixel (i, j) covers [i, i + 1) x [j, j + 1). An affine warp gives
//         Z = 1 exactly, so its division changes nothing.
// TIE RULE Nearest takes pixel (floor(sx), floor(sy)): a preimage on the line between two
//         pixels goes to the pixel right of it or above it. The preimage is inside the source
//         when 0 <= sx < srcWidth and 0 <= sy < srcHeight. The interpolating filters place
//         their taps about (u, v) = (sx - 0.5, sy - 0.5), the position in pixel-centre units:
//         with i0 = floor(u) and t = u - i0 (0 <= t < 1), bilinear takes i0 .. i0 + 1, bicubic
//         i0 - 1 .. i0 + 2, Lanczos i0 - 3 .. i0 + 4 (the same in y). Preimages beyond 2^40
//         pixels from the source are taken as lying at that distance.
// ARITHMETIC Each channel (red, green, blue and alpha alike) is computed in doubles: the
//         separable filters sum each tap row left to right with the x weights, then the rows
//         bottom to top with the y weights; antialias sums weight * value and the weights
//         along each tap row left to right, then the rows bottom to top. The result is
//         rounded half up (floor(value + 0.5)) and held to 0 .. 255. There is no fused
//         multiply-add, and the vector kernels give the plain loop's bits, so a result is the
//         same on every processor and in every build.
// SIZES   Any source and destination size (0 included: an empty source leaves only border or
//         kept pixels). Each buffer is width * height * 4 bytes, bottom row first.
// ALIASING dst may be src (a temporary copy of src is then read); other overlaps are not
//         allowed.
// RESULT CODES 0 kWarpOk, -1 kWarpBadArgument (a null buffer, a negative size, an unknown
//         filter or edge, a matrix element that is not finite, threads below 0), -2 kWarpSingular
//         (Mat3::invert finds no inverse: forward is singular or within rounding of it, or H overflows), -4
//         kWarpNoMemory (no memory for the temporary). On an error dst is left as it was. warpFitCanvas adds
//         -3 and -5; warpResultText gives every code's words.
#ifndef VORN_WARP_H
#define VORN_WARP_H

#include "vornvecmat.h"

// Both are ints underneath, so any value a caller casts in is one warpPicture can check and
// refuse (kWarpBadArgument) rather than one outside the type.
enum WarpFilter : int { kWarpNearest, kWarpBilinear, kWarpBicubic, kWarpLanczos, kWarpAntialias };
enum WarpEdge : int { kWarpConstant, kWarpReplicate, kWarpReflect, kWarpWrap, kWarpTransparent };

struct WarpOptions {
  WarpFilter filter = kWarpBilinear;
  WarpEdge edge = kWarpConstant;
  unsigned char border[4] = {0, 0, 0, 255};  // RGBA, for kWarpConstant
  // Threads the warp may use: 0 one per processor the process may run on (its affinity mask),
  // 1 the calling thread alone, n at most n; below 0 is refused (kWarpBadArgument). The
  // destination is cut into tiles that the threads take in turn; a picture too small to gain
  // stays on the calling thread. The bytes are the same for every count (each pixel is
  // computed by the same code whichever thread runs it); every thread has ended when the warp
  // returns, and warps may run at once from several threads of the caller.
  int threads = 0;
};

constexpr int kWarpOk = 0;
constexpr int kWarpBadArgument = -1;  // a null buffer, a negative size, an unknown filter or edge
constexpr int kWarpSingular = -2;     // the warp has no inverse
constexpr int kWarpUnbounded = -3;    // warpFitCanvas: the warped picture reaches the line at infinity
constexpr int kWarpNoMemory = -4;     // no memory for a temporary
constexpr int kWarpTooLarge = -5;     // warpFitCanvas: the canvas would hold more than a picture may

// The words for a result code ("the warp is singular: it has no inverse"), to print after
// the program's name; "failed (unknown result code)" for a code not above. The text is
// static: never freed, never changed.
const char* warpResultText(int code);

// Warps src (srcWidth x srcHeight RGBA, bottom row first) into dst (dstWidth x dstHeight),
// through `forward`, which maps homogeneous pixel coordinates of the source (origin at the
// source's centre, x right, y up, one unit per pixel, pixel centres at half-integers when a
// side is even) to those of the destination (origin at the destination's centre). dst may be
// src (then a temporary is used). Every destination pixel is computed from the inverse map of
// its centre.
int warpPicture(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                int dstHeight, const Mat3& forward, const WarpOptions& options);

// ---- Warping by a dense map

// Warps src into dst by a map that gives, for every destination pixel, the preimage of its
// centre: map holds dstWidth * dstHeight pairs (sx, sy), the destination's pixels bottom row
// first, each row left to right, in the source frame of COORDINATES above (origin at the
// source's lower-left corner, x right, y up, pixel (i, j) covering [i, i + 1) x [j, j + 1)).
// A pair with a NaN (or an infinity) is no preimage: that pixel takes the border colour, or
// under kWarpTransparent keeps its value. Every filter, edge rule, tie rule and rounding is
// warpPicture's, so a map holding exactly warpPicture's preimages gives exactly its bytes with
// the four interpolating filters. The antialiasing filter takes each pixel's Jacobian from the
// map itself: half the difference of the pixel's two neighbours along each destination axis,
// or the one-sided difference at the map's edges and beside a pixel with no preimage (0 when
// it has neither neighbour). dst may be src; the map may not overlap dst. Result codes as
// warpPicture's (kWarpBadArgument also for a null map).
int warpMap(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
            int dstHeight, const float* map, const WarpOptions& options);
// The same with a map of doubles.
int warpMapDouble(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                  int dstHeight, const double* map, const WarpOptions& options);

// As warpMap, with the map as a NumPy .npy map or OpenCV's remap holds it (warp-bmp --map): its
// rows top first, each pair (x, y) a source position with the origin at the centre of the
// source's top-left pixel, x right, y down. Destination row j (dst is bottom row first, as
// ever) takes the map's row dstHeight - 1 - j, and pair (x, y) is the preimage
// (x + 0.5, (srcHeight - 0.5) - y), worked out in doubles; from there on everything is
// warpMap's, the antialiasing filter's differences included. So the bytes are warpMapDouble's
// on the map converted so in doubles, and no converted copy is made (a float map converted
// into the source frame as floats would round y).
int warpMapUser(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                int dstHeight, const float* map, const WarpOptions& options);
int warpMapUserDouble(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                      int dstHeight, const double* map, const WarpOptions& options);

// The map of warpPicture's preimages (the map that warpMap warps by as warpPicture warps by
// `forward`): dstWidth * dstHeight pairs in the source frame, NaN where a pixel has none.
// Results as warpPicture's (kWarpBadArgument also for a null map).
int warpMatrixMap(const Mat3& forward, int srcWidth, int srcHeight, int dstWidth, int dstHeight, double* map);

// ---- Warping by a triangle mesh

// A mesh of triangles, each carried affinely from the source to the destination: vertex k is
// at (source[2k], source[2k + 1]) in the source frame and (destination[2k],
// destination[2k + 1]) in the destination frame (the same frame for the destination: origin at
// its lower-left corner, pixel (i, j) centred on (i + 0.5, j + 0.5)); triangle t joins
// vertices triangles[3t], [3t + 1] and [3t + 2], in either orientation. The arrays are the
// caller's and are only read.
struct WarpMesh {
  const double* source;
  const double* destination;
  int vertexCount;
  const int* triangles;
  int triangleCount;
};

// Destination coordinates of a mesh lie within this many pixels of the origin.
constexpr double kWarpMeshReach = 2097152.0;  // 2^21

// Warps src into dst by the mesh. The triangles are rasterised in the destination: a
// destination pixel belongs to a triangle when its centre lies inside it, or on an edge that is
// a left edge or a top edge of it (destination positions are first rounded to 1/256 pixel, and
// the tests are then exact), so triangles that share edges cover every pixel centre of their
// union exactly once. Where the mesh folds over itself the later triangle in the list takes
// the pixel. A pixel's preimage is its centre under its triangle's affine map (from the
// unrounded vertices), sampled by warpPicture's filters, edge rules and rounding; the
// antialiasing filter's footprint is that affine map's Jacobian. A pixel no triangle covers
// (and one whose triangle has no area in doubles) takes the border colour, or under
// kWarpTransparent keeps its value. dst may be src. Results: kWarpOk; kWarpBadArgument for a
// null picture, a negative size or count, a null array with a non-zero count, a vertex index
// out of range, a source coordinate that is not finite or a destination one beyond
// kWarpMeshReach, an unknown filter or edge; kWarpNoMemory. On an error dst is left as it was.
int warpMesh(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
             int dstHeight, const WarpMesh& mesh, const WarpOptions& options);

// warpMesh for a regular grid of cols x rows cells: (cols + 1) * (rows + 1) vertices, row by row
// from the bottom, each row left to right, in source and destination (pairs as in WarpMesh).
// Cell (r, c), with corners v0 = (r, c), v1 = (r + 1, c), v2 = (r + 1, c + 1), v3 = (r, c + 1)
// (vertex (r, c) = r (cols + 1) + c), is cut along v0 - v2 into the triangles (v0, v1, v2) and
// (v0, v2, v3), as the viewer's mesh is drawn: it sends each cell as the quad v0 v1 v2 v3, which
// Mesa's llvmpipe (the viewer's renderer without a graphics card, and under Xvfb) draws as
// those two triangles (its softpipe cuts along v1 - v3 instead). The cells go row by row from
// the bottom. Results as warpMesh's (kWarpBadArgument also for more vertices or triangles than
// an int counts).
int warpGrid(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
             int dstHeight, int cols, int rows, const double* source, const double* destination,
             const WarpOptions& options);

// The bounding box of the source rectangle after `forward`, in destination coordinates
// (about the origin): the extremes of the four mapped corners (+-srcWidth / 2, +-srcHeight / 2).
// False when the picture crosses the line at infinity (some point maps to w <= 0) or a corner
// does not map to finite numbers, leaving the outputs alone.
bool warpBounds(const Mat3& forward, int srcWidth, int srcHeight, double* xmin, double* ymin, double* xmax,
                double* ymax);

// The canvas that holds the whole of a srcWidth x srcHeight picture warped by `forward`, what
// warp-bmp --fit draws on: *dstWidth x *dstHeight, the sides of warpBounds' box rounded up
// (forgiving a millionth of a pixel of rounding in its corners; at least 1), and *fitted,
// `forward` followed by the shift that puts the box's centre on the canvas's. Warp into that
// canvas with *fitted:
//   int w, h; Mat3 fitted;
//   if (warpFitCanvas(warp, sw, sh, &w, &h, &fitted) == kWarpOk) ... warpPicture(src, sw, sh,
//       dst, w, h, fitted, options) ...
// Results: kWarpOk; kWarpBadArgument for a negative size or a null pointer; kWarpUnbounded
// when warpBounds finds no box (the picture crosses the line at infinity); kWarpTooLarge
// when the canvas's RGBA buffer would exceed INT_MAX bytes, as bmp.h's limit. On an error
// the outputs are left as they were.
int warpFitCanvas(const Mat3& forward, int srcWidth, int srcHeight, int* dstWidth, int* dstHeight,
                  Mat3* fitted);

// The sampling kernels in use, one of the library's variant names (vornkernels in
// vornvecmat.h): "reference" (the plain loop, one pixel and one channel at a time),
// "baseline" (the four channels side by side), "avx2" (the same, compiled for AVX2, and
// nearest and bilinear four pixels at a time) or "avx512" (AVX2's, with nearest and bilinear eight pixels
// at a time, and bicubic and Lanczos weights for eight pixels at a time, two tap rows to a
// register). The first warp takes the widest this processor has, up to the one the
// environment variable VORN_KERNELS names; "reference" alone when the library is built with
// VORN_NO_SIMD. All give the same bits. The BMP conversion (bmp.h) follows the same choice.
const char* warpKernels();
// Selects the kernels by that name ("plain" and "vector", the names of earlier versions, are
// taken for "reference" and "baseline"); false (and no change) when they are not available
// here. Takes effect for the warps that start after it.
bool warpUseKernels(const char* name);

// ---- Fitting a homography to point pairs

// The homography h that carries the n points `from` onto the n points `to`: both arrays hold
// n pairs x0, y0, x1, y1, ... in any one frame each, and h maps (x, y, 1) to (u', v', w') with
// (u'/w', v'/w') as close to the matching `to` point as it can be. n >= 4 is needed: four pairs
// in general position fix h exactly, more are fitted in the least-squares sense.
//
// Both point sets are first normalised (moved so their centroid is the origin and scaled so
// their mean distance from it is sqrt 2), which keeps the linear system well conditioned at any
// scale; the direct linear transform of the normalised pairs is then solved by Matrx::svd (the
// right singular vector of the smallest singular value). With `refine` and n > 4 that solution
// is the start of a Levenberg-Marquardt minimisation of the reprojection error, the sum over the
// pairs of |h(from) - to|^2 measured in the `to` frame; the refined h is kept only where it
// lowers that sum, so refining never makes a fit worse. With four pairs the fit is exact and
// `refine` changes nothing.
//
// h is scaled so that h(2, 2) = 1 unless that element is zero up to rounding (below 1e-12 of
// the largest), in which case the element of largest magnitude is made 1. Returns false,
// leaving h as it was, when n < 4 (or n > INT_MAX / 18) or a pointer is null, when a
// coordinate is not finite, when all the points of a set coincide, when the pairs do not fix
// one homography (for example three of four points on a line: the two smallest singular
// values are both zero, to 1e-10 of the largest), or when the fitted h is singular (no
// invertible map carries the points so: for example the `to` points of four pairs on one
// line) or not finite. The result is the same bits on every machine, like the rest of the
// library.
bool fitHomography(const double* from, const double* to, int n, Mat3& h, bool refine);

#endif  // VORN_WARP_H
