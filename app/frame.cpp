// The frame: the mesh and the status line drawn on every redisplay, and the projection.
#include "glut.h"
#include "viewer.h"

Mesh mesh;
bool textureEnabled = true;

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
