// The warping filters against OpenCV's warpPerspective on small fixed pictures: both are
// judged against the exact picture (a function of the plane, sampled at the preimage), and
// each filter must come within 0.2 dB of OpenCV's same interpolation or beat it, in the
// interior and, with replicated edges, in the 2-pixel band along the destination's border.
// The two must also agree closely, which catches a convention slip (a half-pixel shift, a
// flipped axis) that would hurt both the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "warp.h"
#include "warp_peers.h"
#include "warp_pictures.h"

namespace {

// A smooth scene with detail up to about a third of the Nyquist limit.
double scene(double x, double y, int c) {
  return 127.5 + 60 * std::sin(0.21 * x + 0.05 * y + c) + 40 * std::cos(0.13 * y - 0.31 * x + 2 * c) +
         20 * std::sin(0.9 * std::sin(0.05 * x) + 0.37 * y);
}

Picture scenePicture(int side) {
  Picture p(side, side);
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++)
      for (int c = 0; c < 4; c++)
        p.at(i, j)[c] = c == 3 ? 255 : static_cast<unsigned char>(std::lround(scene(i + 0.5, j + 0.5, c)));
  return p;
}

struct Judge {
  double sum = 0;
  long count = 0;
  void add(double d) {
    sum += d * d;
    count++;
  }
  double psnr() const { return 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum); }
};

// PSNR against the exact scene over the interior (preimages 5 px or more inside) and over the
// destination's 2-pixel border band (preimages inside the source).
void judge(const Picture& out, const Mat3& f, Judge* interior, Judge* band) {
  long double h[3][3];
  inverseLong(f, h);
  const int n = out.w;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      const long double x = i + 0.5L - n / 2.0L, y = j + 0.5L - n / 2.0L;
      const long double Z = h[2][0] * x + h[2][1] * y + h[2][2];
      const double sx = static_cast<double>((h[0][0] * x + h[0][1] * y + h[0][2]) / Z + n / 2.0L);
      const double sy = static_cast<double>((h[1][0] * x + h[1][1] * y + h[1][2]) / Z + n / 2.0L);
      const bool inBand = i < 2 || j < 2 || i >= n - 2 || j >= n - 2;
      const bool inside = sx >= 0 && sy >= 0 && sx <= n && sy <= n;
      const bool deep = sx >= 5 && sy >= 5 && sx <= n - 5 && sy <= n - 5;
      Judge* target = deep && !inBand ? interior : inBand && inside ? band : nullptr;
      if (target == nullptr) continue;
      for (int c = 0; c < 3; c++) target->add(out.at(i, j)[c] - scene(sx, sy, c));
    }
}

TEST(WarpAgainstOpenCv, EveryInterpolatingFilterIsAtLeastAsClose) {
  cv::setNumThreads(1);
  const int n = 96;
  const Picture in = scenePicture(n);
  // OpenCV places its taps at positions rounded to 1/32 pixel; that moves its error by up to
  // about 0.15 dB either way on a picture this small, so the bound here is 0.2 dB.
  const double kTolerance = 0.2;
  Mat3 turn, shrink, grow, both, persp;
  turn.rotate(0.7853981633974483);
  shrink.scale(0.9, 0.8);
  grow.scale(1.2, 1.1);
  both.mul(shrink, turn);
  persp.rotate(0.2);
  persp.m[1][2] = 0.004;  // w = 1 + 0.004 y
  const struct {
    const char* name;
    Mat3 f;
  } warps[] = {
      {"rotate45", turn}, {"shrink", shrink}, {"grow", grow}, {"both", both}, {"perspective", persp}};
  struct Row {
    WarpFilter filter;
    double agreement;  // least PSNR between the two, dB
  } const rows[] = {{kWarpNearest, 35}, {kWarpBilinear, 50}, {kWarpBicubic, 50}, {kWarpLanczos, 50}};
  for (const auto& w : warps)
    for (const Row& row : rows) {
      WarpOptions o;
      o.filter = row.filter;
      o.edge = kWarpReplicate;
      Picture ours(n, n), theirs(n, n);
      ASSERT_EQ(warpPicture(in.data(), n, n, ours.data(), n, n, w.f, o), kWarpOk);
      openCvWarp(in.data(), n, n, theirs.data(), n, n, w.f, openCvInterpolation(row.filter), true);
      Judge oi, ob, ti, tb, agree;
      judge(ours, w.f, &oi, &ob);
      judge(theirs, w.f, &ti, &tb);
      for (size_t k = 0; k + 4 <= ours.px.size(); k += 4)
        for (int c = 0; c < 3; c++) agree.add(ours.px[k + c] - theirs.px[k + c]);
      const std::string what = std::string(w.name) + " filter " + std::to_string(row.filter);
      EXPECT_GE(oi.psnr(), ti.psnr() - kTolerance) << what << ": interior";
      if (ob.count > 0) {
        EXPECT_GE(ob.psnr(), tb.psnr() - kTolerance) << what << ": border band";
      }
      EXPECT_GE(agree.psnr(), row.agreement) << what;
    }
}

}  // namespace
