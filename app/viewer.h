// The viewer: its global state and its functions. main() (main.cpp) opens the window
// (initWindow), sets the clear colour (initGL), builds the scene (initScene) and enters
// GLUT's loop, which then calls the callbacks below on the one thread.
//
//   frame.cpp    start-up, the display/reshape/idle callbacks and the status line
//   keys.cpp     the keyboard commands and the warp they apply
//   picture.cpp  the texture from "image.bmp" and the screenshots
#ifndef VORN_VIEWER_H
#define VORN_VIEWER_H

#include "mesh.h"
#include "vornvecmat.h"

// Capacity of the status line; the longest message is the 47-character welcome text.
constexpr int kStatusTextSize = 64;

extern float textPosX;  // status line raster position, in [-1, 1] window coordinates
extern float textPosY;
extern int meshColumns;  // mesh size, read once by initScene
extern int meshRows;
extern bool textureEnabled;  // whether the mesh is drawn textured
extern char statusText[kStatusTextSize];
extern Mesh mesh;
extern Mat3 warp;  // the transform applied by "h", composed once in initScene
extern unsigned int textureName;

// Start-up (frame.cpp).
void initWindow(int* argc, char** argv);
void initGL();
void initScene();
// Composes warp = I * S(0.5, 0.75) * R(pi/4) and prints it (keys.cpp).
void composeWarp();

// Callbacks (frame.cpp).
void display();
void reshape(int width, int height);
void idle();
// Clears, draws the mesh (textured when textureEnabled) and the status line into the
// current draw buffer, without swapping; display() and saveScreenshot() share it.
void drawFrame();
// Draws text with the 9x15 bitmap font from raster position (x, y); every character,
// control characters included, goes to the font unchanged.
void drawText(float x, float y, const char* text);
// Replaces the status line with a formatted message, bounded by the buffer's size.
void setStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keyboard commands (keys.cpp).
void keyboard(unsigned char key, int x, int y);
void specialKeys(int key, int x, int y);

// Pictures (picture.cpp).
void loadTexture();
int saveScreenshot(const char* filename);

#endif  // VORN_VIEWER_H
