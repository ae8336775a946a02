// The keyboard commands and the warp that "h" applies.
#include <cstdio>
#include <cstdlib>

#include "glut.h"
#include "viewer.h"

Mat3 warp;

static const char kScreenshotFile[] = "screenshot.bmp";

// m is used twice: at the second product it holds the rotation alone, so warp ends as scaling
// times rotation. The order matters, because unequal scaling and rotation do not commute. warp is
// both target and left operand, so mul has to cope with that overlap.
void composeWarp() {
  Mat3 m;
  m.scale(0.5, 0.75);
  warp.identity();
  warp.mul(warp, m);
  m.rotate(0.7853981633974483);  // the double nearest pi/4
  warp.mul(warp, m);
  warp.print();
}

static void cycleDisplayMode() {
  switch (displayMode) {
    case LINE:
      displayMode = POINT;
      setStatus("Mesh Display Mode: POINT");
      break;
    case POINT:
      displayMode = FILL;
      setStatus("Mesh Display Mode: FILL");
      break;
    case FILL:
      displayMode = LINE;
      setStatus("Mesh Display Mode: LINE");
      break;
  }
}

void keyboard(unsigned char key, int /*x*/, int /*y*/) {
  switch (key) {
    case 27:
    case 'q':
    case 'Q':
      exit(0);
    case 'h':
    case 'H':
      // Presses accumulate: each transforms the mesh as the last one left it, until "r" resets it.
      mesh.transform(warp);
      setStatus("H key pressed: Applied transformation");
      break;
    case 'm':
    case 'M':
      cycleDisplayMode();
      break;
    case 'r':
    case 'R':
      mesh.reset();
      setStatus("resetting the mesh");
      break;
    case 's':
    case 'S':
      // saveScreenshot draws the frame itself before setStatus runs, so the saved picture carries
      // the previous message.
      if (saveScreenshot(kScreenshotFile) == 0)
        setStatus("Current display saved to file %s.\n", kScreenshotFile);
      else
        setStatus("Could not save to file %s.\n", kScreenshotFile);
      break;
    case 't':
    case 'T':
      textureEnabled = !textureEnabled;
      // drawFrame sets texturing from the flag on every frame, so the flag is what lasts.
      if (textureEnabled) {
        setStatus("Texture Mapping turned ON");
        glEnable(GL_TEXTURE_2D);
      } else {
        setStatus("Texture Mapping turned OFF");
        glDisable(GL_TEXTURE_2D);
      }
      break;
    default:
      break;
  }
  glutPostRedisplay();
}

// Each move widens the float position to double, adds the double 0.01 and narrows back.
static void move(float* position, double delta) { *position = static_cast<float>(*position + delta); }

// The projection spans 2 units each way with y upwards, so a step of 0.01 is 1/200 of the window:
// 2.56 pixels at 512.
void specialKeys(int key, int /*x*/, int /*y*/) {
  switch (key) {
    case GLUT_KEY_LEFT:
      move(&textPosX, -0.01);
      break;
    case GLUT_KEY_UP:
      move(&textPosY, 0.01);
      break;
    case GLUT_KEY_RIGHT:
      move(&textPosX, 0.01);
      break;
    case GLUT_KEY_DOWN:
      move(&textPosY, -0.01);
      break;
    default:
      break;
  }
  glutPostRedisplay();
}
