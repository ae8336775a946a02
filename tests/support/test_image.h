// Pictures the headless tests compare: window captures (xwd files), screenshots and
// reference renderings, all held as RGB with the bottom row first, like OpenGL and BMP.
#ifndef VORN_TESTS_TEST_IMAGE_H
#define VORN_TESTS_TEST_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
  bool isBlack() const { return r == 0 && g == 0 && b == 0; }
  bool isWhite() const { return r == 255 && g == 255 && b == 255; }
};

std::string toString(const Rgb& c);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, bottom row first

  bool empty() const { return width == 0 || height == 0; }
  // Pixel (x, y), y = 0 at the bottom; x and y must lie inside.
  Rgb at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
  bool operator==(const Image& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
  bool operator!=(const Image& o) const { return !(*this == o); }
};

// An RGBA buffer (bottom row first, as the BMP readers and glReadPixels give it) as an Image.
Image fromRgba(const unsigned char* rgba, int width, int height);

// Decodes an xwd dump of a TrueColor window (24 or 32 bits per pixel, either byte order).
bool parseXwd(const std::string& data, Image* out, std::string* why);

// Rows y0 <= y < y1 (clipped to the image) are left out of the comparison; "" when a and b
// agree everywhere else, otherwise a description of the first few differences.
std::string differencesOutsideRows(const Image& a, const Image& b, int y0, int y1);
// Rows y0 <= y < y1 only.
std::string differencesInRows(const Image& a, const Image& b, int y0, int y1);

#endif  // VORN_TESTS_TEST_IMAGE_H
