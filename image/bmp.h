// BMP files: uncompressed 24-bit pictures to and from RGBA pixel buffers.
//
// THE PIXEL BUFFER: width * height pixels of 4 bytes (red, green, blue, alpha), bottom row
// first, no gap between rows: pixel (x, y), y = 0 at the bottom, starts at byte
// (y * width + x) * 4. This is the order OpenGL uploads textures and reads pixels in.
// The readers allocate it with malloc and hand it over; the caller frees it with free().
#ifndef VORN_BMP_H
#define VORN_BMP_H

// Result codes.
constexpr int kBmpOk = 0;
constexpr int kBmpCannotOpen = -1;   // the file cannot be opened (or, writing, written)
constexpr int kBmpCompressed = -2;   // the compression field is not 0
constexpr int kBmpNot24Bit = -3;     // the bits-per-pixel field is not 24
constexpr int kBmpUnsupported = -4;  // sizes beyond the limits, or no memory for them

// Reads a file into a new buffer of the file's own size.
int readBMP(const char* filename, unsigned char** buffer, int* width, int* height);
// Reads a file into a new buffer whose sides are nextPow2 of the file's; the picture lies
// in the lower-left corner, every other pixel is (0, 0, 0, 255).
int readBMPPow2(const char* filename, unsigned char** buffer, int* width, int* height);
// Writes width * height RGBA pixels as a 24-bit BMP file (alpha is ignored).
int writeBMP(const char* filename, const unsigned char* buffer, int width, int height);
// The smallest power of two >= n; 1 for n <= 1.
int nextPow2(int n);

#endif  // VORN_BMP_H
