// GLUT and OpenGL headers for the platform.
#ifndef VORN_APP_GLUT_H
#define VORN_APP_GLUT_H

#ifdef __APPLE__
#define GL_SILENCE_DEPRECATION
#include <GLUT/glut.h>
#else
#include <GL/freeglut.h>
#include <GL/glu.h>
#endif

#endif  // VORN_APP_GLUT_H
