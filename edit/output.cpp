// What "w" writes: the warp of the whole picture and the pairs that make it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor.h"
#include "picture.h"

const char kWarpedPicture[] = "warped.png";
const char kWarpedPoints[] = "warped.points";

// Says why nothing (or not everything) was written, in the status line and on standard error.
static void failed(const char* what, const char* why) {
  setNote("%s %s", what, why);
  fprintf(stderr, "vorn-edit: %s %s\n", what, why);
}

void writeResult() {
  if (pairList.pairs.empty()) {
    setNote("nothing written: there are no pairs");
    return;
  }
  // A model of its own, fitted as warp-bmp fits the pairs it reads back from the file.
  PointModel model;
  char reason[160];
  if (fitPairs(model, modelKind, pairList.pairs, reason, sizeof reason) != 0) {
    setNote("nothing written: %s", reason);
    return;
  }
  const int w = pictureWidth;
  const int h = pictureHeight;
  unsigned char* warped = static_cast<unsigned char*>(malloc(static_cast<size_t>(w) * h * 4));
  if (warped == nullptr) {
    failed(kWarpedPicture, "is not written: no memory for the warped picture");
    return;
  }
  WarpOptions options;
  options.filter = kWarpAntialias;
  options.edge = kWarpConstant;
  // The canvas starts in the border colour, as warp-bmp's does.
  for (size_t p = 0; p < static_cast<size_t>(w) * h; p++) memcpy(warped + 4 * p, options.border, 4);
  const int result = warpPointModel(picturePixels, w, h, warped, w, h, model, options);
  if (result != kWarpOk) {
    free(warped);
    char why[96];
    snprintf(why, sizeof why, "is not written: the warp failed (code %d)", result);
    failed(kWarpedPicture, why);
    return;
  }
  char why[256] = "";
  const int saved = savePicture(kWarpedPicture, warped, w, h, kPictureQuality, why, sizeof why);
  free(warped);
  if (saved != kPictureOk) {
    failed(kWarpedPicture, why);
    return;
  }
  if (writePointsFile(kWarpedPoints, pairList.pairs, why, sizeof why) != 0) {
    failed(kWarpedPoints, why);
    return;
  }
  setNote("wrote %s and %s", kWarpedPicture, kWarpedPoints);
  printf("wrote %s and %s (%s, %zu pairs)\n", kWarpedPicture, kWarpedPoints, pointModelName(modelKind),
         pairList.pairs.size());
  fflush(stdout);
}
