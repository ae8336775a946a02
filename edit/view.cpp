// The window: the texture, where the picture sits, and what each frame draws.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bmp.h"
#include "editor.h"
#include "glut.h"
#include "texture.h"

unsigned char* picturePixels = nullptr;
char statusNote[256];
double viewScale = 1;
double viewX = 0;
double viewY = 0;
int windowHeight = 512;

static unsigned int textureName;

// The status line's band along the window's bottom, and the free space round the picture.
static const int kStatusBand = 22;
static const int kMargin = 10;
// Where the status line's text starts, in window pixels.
static const float kStatusX = 6;
static const float kStatusY = 6;

#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif
#ifndef GL_GENERATE_MIPMAP
#define GL_GENERATE_MIPMAP 0x8191
#endif

void firstWindowSize(int width, int height, int* windowWidth, int* windowHeight) {
  const double aspect = static_cast<double>(width) / height;
  // A very long picture would ask for a window wider or taller than a screen.
  auto side = [](double s) { return static_cast<int>(std::lround(std::fmin(std::fmax(s, 160.0), 2048.0))); };
  *windowWidth = side(512 * std::sqrt(aspect));
  *windowHeight = side(512 / std::sqrt(aspect));
}

// The OpenGL version as major * 10 + minor (21 for "2.1 Mesa ..."), 0 when unknown.
static int glVersion() {
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (v == nullptr) return 0;
  char* end = nullptr;
  const long major = strtol(v, &end, 10);
  if (end == v || *end != '.') return 0;
  const long minor = strtol(end + 1, nullptr, 10);
  return static_cast<int>(major * 10 + minor);
}

static bool hasExtension(const char* name) {
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (all == nullptr) return false;
  const size_t n = strlen(name);
  for (const char* p = strstr(all, name); p != nullptr; p = strstr(p + n, name))
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

void loadTexture() {
  const int version = glVersion();
  // Sides of any length need OpenGL 2.0 or its extension; before that the picture is padded.
  const bool anySize = version >= 20 || hasExtension("GL_ARB_texture_non_power_of_two");
  int w = pictureWidth;
  int h = pictureHeight;
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  // Transparent parts over white, as a page shows them (loadPicture's rule, picture.h).
  unsigned char* pixels = static_cast<unsigned char*>(malloc(bytes));
  if (pixels != nullptr)
    for (size_t k = 0; k < bytes; k += 4) {
      const unsigned a = picturePixels[k + 3];
      for (size_t c = 0; c < 3; c++)
        pixels[k + c] = static_cast<unsigned char>((picturePixels[k + c] * a + 255 * (255 - a) + 127) / 255);
      pixels[k + 3] = 255;
    }
  pixels = shrinkToTexture(pixels, &w, &h, !anySize);
  if (pixels == nullptr) {
    fprintf(stderr, "vorn-edit: no memory for the %d x %d texture; the picture is not shown\n", pictureWidth,
            pictureHeight);
    return;
  }
  if (w != pictureWidth || h != pictureHeight) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    fprintf(stderr,
            "vorn-edit: the %d x %d picture is larger than this OpenGL takes (at most %d a side); it is "
            "shown halved to %d x %d, and \"w\" still writes every pixel\n",
            pictureWidth, pictureHeight, largest, w, h);
  }
  int textureWidth = w;
  int textureHeight = h;
  if (!anySize) {
    textureWidth = nextPow2(w);
    textureHeight = nextPow2(h);
    // Opaque black round the picture, the colour of the border beyond it.
    unsigned char* padded =
        static_cast<unsigned char*>(calloc(static_cast<size_t>(textureWidth) * textureHeight, 4));
    if (padded == nullptr) {
      free(pixels);
      fprintf(stderr, "vorn-edit: no memory for the %d x %d texture; the picture is not shown\n",
              textureWidth, textureHeight);
      return;
    }
    for (int y = 0; y < textureHeight; y++)
      for (int x = 0; x < textureWidth; x++)
        padded[(static_cast<size_t>(y) * textureWidth + x) * 4 + 3] = 255;
    for (int y = 0; y < h; y++)
      memcpy(padded + static_cast<size_t>(y) * textureWidth * 4, pixels + static_cast<size_t>(y) * w * 4,
             static_cast<size_t>(w) * 4);
    free(pixels);
    pixels = padded;
  }
  textureU = static_cast<double>(w) / textureWidth;
  textureV = static_cast<double>(h) / textureHeight;

  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(1, &textureName);
  glBindTexture(GL_TEXTURE_2D, textureName);
  // Beyond the picture the warp shows the written picture's constant border, opaque black.
  const GLfloat border[4] = {0, 0, 0, 1};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  const GLint clamp = version >= 13 ? GL_CLAMP_TO_BORDER : GL_CLAMP;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clamp);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A photo larger than the window is shown smaller: mipmaps keep it from shimmering.
  if (version >= 14) {
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth, textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  free(pixels);
  meshStale = true;
}

void setNote(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(statusNote, sizeof statusNote, format, args);
  va_end(args);
}

void statusLine(char* text, size_t size) {
  const size_t n = pairList.pairs.size();
  const char* more = statusNote[0] != '\0' ? statusNote : !modelFitted ? fitProblem : "";
  snprintf(text, size, "%s, %zu pair%s%s%s", pointModelName(modelKind), n, n == 1 ? "" : "s",
           more[0] != '\0' ? ": " : "", more);
}

// The picture frame's point (x, y) in window pixels, y up.
static void userToWindow(double X, double Y, double* wx, double* wy) {
  *wx = viewX + viewScale * (X + 0.5);
  *wy = viewY + viewScale * (pictureHeight - 0.5 - Y);
}

void windowToUser(int x, int y, double* X, double* Y) {
  // The pixel's centre, y up.
  const double wx = x + 0.5;
  const double wy = windowHeight - y - 0.5;
  *X = (wx - viewX) / viewScale - 0.5;
  *Y = pictureHeight - 0.5 - (wy - viewY) / viewScale;
}

void reshape(int width, int height) {
  windowHeight = height;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit per window pixel, from the lower-left corner.
  const double right = width;
  const double top = height;
  gluOrtho2D(0, right, 0, top);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const double room = std::fmax(1.0, width - 2.0 * kMargin);
  const double roomUp = std::fmax(1.0, height - kStatusBand - 2.0 * kMargin);
  viewScale = std::fmin(room / pictureWidth, roomUp / pictureHeight);
  viewX = (width - viewScale * pictureWidth) / 2;
  viewY = kStatusBand + (height - kStatusBand - viewScale * pictureHeight) / 2;
}

static void square(double x, double y, double r) {
  glVertex2d(x - r, y - r);
  glVertex2d(x + r, y - r);
  glVertex2d(x + r, y + r);
  glVertex2d(x - r, y + r);
}

// Each pair: a line from its source to its destination, the destination a square marker
// (green while it is dragged).
static void drawMarkers() {
  glLineWidth(1);
  glColor3f(1.0f, 0.85f, 0.0f);
  glBegin(GL_LINES);
  for (const PointPair& p : pairList.pairs) {
    double sx, sy, dx, dy;
    userToWindow(p.x, p.y, &sx, &sy);
    userToWindow(p.X, p.Y, &dx, &dy);
    glVertex2d(sx, sy);
    glVertex2d(dx, dy);
  }
  glEnd();
  glBegin(GL_QUADS);
  for (size_t k = 0; k < pairList.pairs.size(); k++) {
    double dx, dy;
    userToWindow(pairList.pairs[k].X, pairList.pairs[k].Y, &dx, &dy);
    glColor3f(0, 0, 0);
    square(dx, dy, 4);
    if (static_cast<int>(k) == dragged)
      glColor3f(0.2f, 1.0f, 0.2f);
    else
      glColor3f(1.0f, 0.3f, 0.1f);
    square(dx, dy, 3);
  }
  glEnd();
}

void drawFrame() {
  if (meshStale) refreshMesh();
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslated(viewX, viewY, 0);
  glScaled(viewScale, viewScale, 1);
  if (textureName != 0) {
    glBindTexture(GL_TEXTURE_2D, textureName);
    glEnable(GL_TEXTURE_2D);
  }
  mesh.draw();
  glDisable(GL_TEXTURE_2D);
  glLoadIdentity();
  drawMarkers();

  // The status line on a black band, over a marker dragged down into it.
  glColor3f(0, 0, 0);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glRectd(0, 0, viewport[2], kStatusBand);
  char text[320];
  statusLine(text, sizeof text);
  glColor3f(1, 1, 1);
  glRasterPos2f(kStatusX, kStatusY);
  for (const char* c = text; *c != '\0'; c++)
    glutBitmapCharacter(GLUT_BITMAP_9_BY_15, static_cast<unsigned char>(*c));
  glFlush();
}

void display() {
  drawFrame();
  glutSwapBuffers();
}
