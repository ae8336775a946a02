#include "glut.h"
#include "viewer.h"

int main(int argc, char** argv) {
  initWindow(&argc, argv);
  initGL();
  initScene();
  glutMainLoop();
  return 0;
}
