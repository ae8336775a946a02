// Start-up, the frame callbacks and the status line.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "glut.h"
#include "viewer.h"

float textPosX = -0.9f;
float textPosY = 0.9f;
int meshColumns = 100;
int meshRows = 100;
bool textureEnabled = true;
char statusText[kStatusTextSize];
Mesh mesh;
Mat3 warp;
unsigned int textureName;

static const char kWindowTitle[] = "VORN Starter Code";
static const int kWindowSize = 512;
static const char kKeyList[] =
    "List of keys:\n"
    "t : Toggle Texture ON/OFF\n"
    "m : Toggle display mode between POINT/LINE/FILL\n"
    "h : Apply Transformation recursively\n"
    "r : Reset mesh to start\n"
    "q,Esc : Quit\n"
    "Arrow keys: change text location\n";

void initWindow(int* argc, char** argv) {
  glutInit(argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
  glutInitWindowSize(kWindowSize, kWindowSize);
  glutInitWindowPosition(0, 0);
  glutCreateWindow(kWindowTitle);
  glutDisplayFunc(display);
  glutKeyboardFunc(keyboard);
  glutSpecialFunc(specialKeys);
  glutReshapeFunc(reshape);
  glutIdleFunc(idle);
  glutMouseFunc(nullptr);
  glutMotionFunc(nullptr);
}

void initGL() { glClearColor(0, 0, 0, 0); }

void initScene() {
  mesh.init(meshColumns, meshRows);
  loadTexture();
  composeWarp();
  setStatus("Welcome to VORN. Please see console for options");
  fputs(kKeyList, stdout);
  // The console may be a pipe or a file: show the start-up text now, not at exit.
  fflush(stdout);
}

void setStatus(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(statusText, sizeof statusText, format, args);
  va_end(args);
}

void drawFrame() {
  glClear(GL_COLOR_BUFFER_BIT);
  if (textureEnabled) glEnable(GL_TEXTURE_2D);
  mesh.draw();
  if (textureEnabled) glDisable(GL_TEXTURE_2D);
  drawText(textPosX, textPosY, statusText);
  glFlush();
}

void display() {
  drawFrame();
  glutSwapBuffers();
}

void reshape(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(-1.0, 1.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void idle() { glutPostRedisplay(); }

void drawText(float x, float y, const char* text) {
  const size_t n = strlen(text);
  glRasterPos2f(x, y);
  for (size_t i = 0; i < n; i++)
    glutBitmapCharacter(GLUT_BITMAP_9_BY_15, static_cast<unsigned char>(text[i]));
}
