// Built into a shared library, so the static package must be position-independent; the
// headers are taken by their namespaced names.
#include "plugin.h"

#include <vorn/bmp.h>
#include <vorn/vornvecmat.h>

#include <cstdio>
#include <cstdlib>

bool pluginRoundTrip(const char* path, char* text, size_t size) {
  Mat3 r;
  r.rotate(0.0);
  Vec3 p;
  p.row[0] = 2.0;
  p.row[2] = 1.0;
  p.mul(r, p);
  Matrx m;
  m.resize(2, 3);
  m.put(1, 2, 4.5);
  const unsigned char pixel[4] = {10, 20, 30, 40};
  if (writeBMP(path, pixel, 1, 1) != kBmpOk) return false;
  unsigned char* back = nullptr;
  int width = 0;
  int height = 0;
  if (readBMP(path, &back, &width, &height) != kBmpOk) return false;
  snprintf(text, size, "%g %g %d %dx%d %d %d %d %d", p.row[0], m.get(1, 2), m.getXsize(), width, height,
           back[0], back[1], back[2], back[3]);
  free(back);
  return true;
}
