// The viewer: its global state and its functions. main() (main.cpp) opens the window
// (initWindow), sets the clear colour (initGL), builds the scene (initScene) and enters
// GLUT's loop, which then calls the callbacks below on the one thread. Each file owns the
// globals it names; the calls go one way only: keys -> picture -> frame -> status.
//
//   main.cpp     the start, in order; the mesh size
//   frame.cpp    the display, reshape and idle callbacks; the mesh and the texturing flag
//   status.cpp   the status line: its text, its position, setStatus and drawText
//   keys.cpp     the keyboard commands and the warp they apply
//   picture.cpp  the texture from "image.bmp" and the screenshots
#ifndef VORN_VIEWER_H
#define VORN_VIEWER_H

#include "mesh.h"
#include "vornvecmat.h"

// Capacity of the status line; the longest message is the 47-character welcome text.
constexpr int kStatusTextSize = 64;

// Start-up (main.cpp).
extern int meshColumns;  // mesh size, read once by initScene
extern int meshRows;
void initWindow(int* argc, char** argv);
void initGL();
void initScene();

// The frame (frame.cpp).
extern Mesh mesh;
extern bool textureEnabled;  // whether the mesh is drawn textured
void display();
void reshape(int width, int height);
void idle();
// Clears, draws the mesh (textured when textureEnabled) and the status line into the
// current draw buffer, without swapping; display() and saveScreenshot() share it.
void drawFrame();

// The status line (status.cpp).
extern float textPosX;  // its raster position, in [-1, 1] window coordinates
extern float textPosY;
extern char statusText[kStatusTextSize];
// Replaces the status line with a formatted message, bounded by the buffer's size.
void setStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Draws text with the 9x15 bitmap font from raster position (x, y); every character,
// control characters included, goes to the font unchanged.
void drawText(float x, float y, const char* text);

// Keyboard commands (keys.cpp).
extern Mat3 warp;  // the transform applied by "h", composed once in initScene
// Composes warp = I * S(0.5, 0.75) * R(pi/4) and prints it.
void composeWarp();
void keyboard(unsigned char key, int x, int y);
void specialKeys(int key, int x, int y);

// Pictures (picture.cpp).
extern unsigned int textureName;
// The texture's pixels, kept until the process ends like the mesh storage, though never
// read again after the upload.
extern unsigned char* texturePixels;
// Loads "image.bmp" into the texture, or turns texturing off. The standard output says
// which; when the picture cannot be used, standard error says why. A picture larger than
// OpenGL's largest texture is halved (a box filter) until it fits, which standard error
// says too.
void loadTexture();
int saveScreenshot(const char* filename);

#endif  // VORN_VIEWER_H
