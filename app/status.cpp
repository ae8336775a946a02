// The status line: its one message, where it is drawn, and how.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "glut.h"
#include "viewer.h"

float textPosX = -0.9f;
float textPosY = 0.9f;
char statusText[kStatusTextSize];

void setStatus(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(statusText, sizeof statusText, format, args);
  va_end(args);
}

void drawText(float x, float y, const char* text) {
  const size_t n = strlen(text);
  glRasterPos2f(x, y);
  for (size_t i = 0; i < n; i++)
    glutBitmapCharacter(GLUT_BITMAP_9_BY_15, static_cast<unsigned char>(text[i]));
}
