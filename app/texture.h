// Pictures into OpenGL textures, for the viewer and the point-warp editor alike: whether a
// texture of a size is taken, and a picture halved until it is.
#ifndef VORN_APP_TEXTURE_H
#define VORN_APP_TEXTURE_H

// Whether OpenGL takes an RGBA texture of width x height: within GL_MAX_TEXTURE_SIZE, and
// accepted by a proxy texture, which also knows limits of memory and format. Needs a
// current context.
bool textureFits(int width, int height);

// A new buffer of half the sides (a side of 1 stays 1), each pixel the rounded mean of the
// 2 x 2 (or 2 x 1) block it covers; null when there is no memory for it.
unsigned char* halvePicture(const unsigned char* in, int width, int height, int* newWidth, int* newHeight);

// Halves the malloc'ed RGBA buffer until textureFits takes it (or it is 1 x 1), freeing each
// buffer it replaces; *width and *height follow. With powerOfTwo the texture asked about has
// the sides rounded up to powers of two (a picture padded for an OpenGL that needs that).
// Returns the buffer to upload (pixels itself when it fits as it is), or null, with
// everything freed, when there is no memory.
unsigned char* shrinkToTexture(unsigned char* pixels, int* width, int* height, bool powerOfTwo);

#endif  // VORN_APP_TEXTURE_H
