// The texture from "image.bmp" and the screenshots.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bmp.h"
#include "glut.h"
#include "texture.h"
#include "viewer.h"

unsigned int textureName;
unsigned char* texturePixels;

static const char kPictureFile[] = "image.bmp";
static const int kShotSize = 512;

// Why "image.bmp" cannot be used, from the reader's result and a look at the file itself,
// as one phrase that follows the file's name.
static void describeFailure(int result, char* why, size_t size) {
  struct stat st;
  if (stat(kPictureFile, &st) != 0) {
    snprintf(why, size, "%s", errno == ENOENT ? "does not exist" : strerror(errno));
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    snprintf(why, size, "is a folder");
    return;
  }
  unsigned char header[54] = {};
  size_t got = 0;
  if (FILE* f = fopen(kPictureFile, "rb")) {
    got = fread(header, 1, sizeof header, f);
    fclose(f);
  } else {
    snprintf(why, size, "cannot be opened: %s", strerror(errno));
    return;
  }
  if (got == 0) {
    snprintf(why, size, "is empty");
  } else if (got < 2 || header[0] != 'B' || header[1] != 'M') {
    snprintf(why, size, "is not a BMP file");
  } else if (result == kBmpCannotOpen) {
    snprintf(why, size, "is too short for a BMP header (%zu bytes)", got);
  } else if (result == kBmpCompressed) {
    snprintf(why, size, "is compressed");
  } else if (result == kBmpNot24Bit) {
    snprintf(why, size, "is not 24 bits per pixel (it has %u)", header[28] | header[29] << 8U);
  } else {
    // readBMPPow2 gives -4 for sizes beyond its limits and for a failed allocation alike;
    // the header tells which.
    const int32_t width = static_cast<int32_t>(header[18] | header[19] << 8U | header[20] << 16U |
                                               static_cast<uint32_t>(header[21]) << 24U);
    const int32_t stored = static_cast<int32_t>(header[22] | header[23] << 8U | header[24] << 16U |
                                                static_cast<uint32_t>(header[25]) << 24U);
    const long long height = stored < 0 ? -static_cast<long long>(stored) : stored;
    const long long w = width <= 1 << 30 ? nextPow2(width) : -1;
    const long long h = height <= 1 << 30 ? nextPow2(static_cast<int>(height)) : -1;
    if (width < 0 || w < 0 || h < 0 || w * h > INT_MAX / 4)
      snprintf(why, size, "is too large (%d x %lld pixels)", width, height);
    else
      snprintf(why, size, "needs more memory than there is (%d x %lld pixels)", width, height);
  }
}

void loadTexture() {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  const int result = readBMPPow2(kPictureFile, &pixels, &width, &height);
  if (result != kBmpOk) {
    printf("could not load bmp file %s\n", kPictureFile);
    char why[160];
    describeFailure(result, why, sizeof why);
    fprintf(stderr,
            "vorn: %s %s; the viewer reads uncompressed 24-bit BMP files, and scripts/run PICTURE "
            "converts any picture (PNG, JPEG, GIF, TGA, PNM, any BMP) into one\n",
            kPictureFile, why);
    textureEnabled = false;
    return;
  }
  printf("Loaded BMP file. Width = %d, Height = %d\n", width, height);
  // The line above goes out before any line on standard error about the same picture.
  fflush(stdout);

  // A texture larger than OpenGL takes would fail to upload and leave the mesh white:
  // halve it until it fits. Picture and padding shrink alike, so the picture still covers
  // the same part of the mesh, only softer.
  int w = width;
  int h = height;
  pixels = shrinkToTexture(pixels, &w, &h, false);
  if (pixels == nullptr) {
    fprintf(stderr, "vorn: no memory to shrink the %d x %d texture; the mesh is drawn without it\n", width,
            height);
    textureEnabled = false;
    return;
  }
  if (w != width || h != height) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    fprintf(stderr,
            "vorn: the %d x %d texture is larger than this OpenGL takes (at most %d a side); it is shown "
            "halved to %d x %d\n",
            width, height, largest, w, h);
  }

  // Errors of earlier calls must not be taken for the upload's (OpenGL keeps a few).
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; i++) {
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glGenTextures(1, &textureName);
  glBindTexture(GL_TEXTURE_2D, textureName);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR)
    fprintf(stderr,
            "vorn: OpenGL did not take the %d x %d texture (error 0x%04x); the mesh shows no picture\n", w, h,
            error);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  texturePixels = pixels;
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
