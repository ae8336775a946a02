/*
 * Fits an RGBA picture to what the current OpenGL context accepts. shrinkToTexture asks
 * textureFits about the present size and, on a refusal, swaps the buffer for halvePicture's
 * smaller one and asks again. The averaging itself runs on plain memory, without OpenGL.
 */
#include "texture.h"

#include <cstddef>
#include <cstdlib>

#include "bmp.h"
#include "glut.h"

bool textureFits(int width, int height) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (width > largest || height > largest) return false;
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // A proxy refused for its size raises no error; it reports width 0 instead.
  GLint proxyWidth = 0;
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
  return proxyWidth != 0;
}

unsigned char* halvePicture(const unsigned char* in, int width, int height, int* newWidth, int* newHeight) {
  const int w = width > 1 ? width / 2 : 1;
  const int h = height > 1 ? height / 2 : 1;
  // The neighbour across and the one above; a side of 1 pairs each pixel with itself.
  const size_t across = width > 1 ? 4 : 0;
  const size_t up = height > 1 ? static_cast<size_t>(width) * 4 : 0;
  unsigned char* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(w) * h * 4));
  if (out == nullptr) return nullptr;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // An odd last column or row is dropped: width 5 gives w = 2, which reads columns 0 to 3.
      const unsigned char* a = in + (static_cast<size_t>(2 * y) * width + static_cast<size_t>(2 * x)) * 4;
      const unsigned char* b = a + across;
      const unsigned char* c = a + up;
      const unsigned char* d = c + across;
      unsigned char* p = out + (static_cast<size_t>(y) * w + x) * 4;
      for (int k = 0; k < 4; k++) p[k] = static_cast<unsigned char>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
    }
  *newWidth = w;
  *newHeight = h;
  return out;
}

unsigned char* shrinkToTexture(unsigned char* pixels, int* width, int* height, bool powerOfTwo) {
  auto side = [powerOfTwo](int n) { return powerOfTwo ? nextPow2(n) : n; };
  while (pixels != nullptr && !textureFits(side(*width), side(*height)) && (*width > 1 || *height > 1)) {
    // When this returns null, the old buffer is still freed and the loop ends. The unpadded sides
    // are what is halved: with powerOfTwo, 600 is asked about as 1024, then 300 as 512.
    unsigned char* smaller = halvePicture(pixels, *width, *height, width, height);
    free(pixels);
    pixels = smaller;
  }
  return pixels;
}
