// Uses the installed headers and libraries: a Mat3 product, a Matrx and a BMP round trip.
#include <cstdio>
#include <cstdlib>

#include "bmp.h"
#include "vornvecmat.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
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
  if (writeBMP(argv[1], pixel, 1, 1) != kBmpOk) {
    fprintf(stderr, "writeBMP failed\n");
    return 1;
  }
  unsigned char* back = nullptr;
  int width = 0;
  int height = 0;
  if (readBMP(argv[1], &back, &width, &height) != kBmpOk) {
    fprintf(stderr, "readBMP failed\n");
    return 1;
  }
  printf("%g %g %d %dx%d %d %d %d %d\n", p.row[0], m.get(1, 2), m.getXsize(), width, height, back[0], back[1],
         back[2], back[3]);
  free(back);
  return 0;
}
