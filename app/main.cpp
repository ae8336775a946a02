#include "viewer.h"
#include "glut.h"

int main(int argc, char** argv) {
  initWindow(&argc, argv);
  initGL();
  initScene();
  glutMainLoop();
  return 0;
}
