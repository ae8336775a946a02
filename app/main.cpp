// The viewer's start, in order: the window and its callbacks, the clear colour, the scene,
// then GLUT's loop, which calls the callbacks (frame.cpp, keys.cpp) until a quit key.
#include <cstdio>

#include "glut.h"
#include "viewer.h"

int meshColumns = 100;
int meshRows = 100;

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

int main(int argc, char** argv) {
  initWindow(&argc, argv);
  initGL();
  initScene();
  glutMainLoop();
  return 0;
}
