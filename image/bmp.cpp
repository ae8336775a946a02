#include "bmp.h"

// Placeholder until the reader and writer land.
int readBMP(const char*, unsigned char**, int*, int*) { return kBmpCannotOpen; }
int readBMPPow2(const char*, unsigned char**, int*, int*) { return kBmpCannotOpen; }
int writeBMP(const char*, const unsigned char*, int, int) { return kBmpCannotOpen; }
int nextPow2(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}
