// The texture from "image.bmp" and the screenshots.
#include <cstdio>
#include <cstdlib>

#include "bmp.h"
#include "glut.h"
#include "viewer.h"

static const char kPictureFile[] = "image.bmp";
static const int kShotSize = 512;

void loadTexture() {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  if (readBMPPow2(kPictureFile, &pixels, &width, &height) != kBmpOk) {
    printf("could not load bmp file %s\n", kPictureFile);
    textureEnabled = false;
    return;
  }
  printf("Loaded BMP file. Width = %d, Height = %d\n", width, height);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glGenTextures(1, &textureName);
  glBindTexture(GL_TEXTURE_2D, textureName);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  // The pixel buffer stays allocated until the process ends, like the mesh storage.
}

int saveScreenshot(const char* filename) {
  unsigned char* buffer = static_cast<unsigned char*>(malloc(static_cast<size_t>(kShotSize) * kShotSize * 4));
  if (buffer == nullptr) return kBmpCannotOpen;
  // The keyboard callback runs before its own redisplay, so drawing the frame again into
  // the back buffer reproduces what is on the screen. Reading the back buffer works on
  // every renderer; some software renderers give back only zeros for the front buffer.
  drawFrame();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, kShotSize, kShotSize, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
  const int result = writeBMP(filename, buffer, kShotSize, kShotSize);
  free(buffer);
  return result;
}
