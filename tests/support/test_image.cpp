/*
 * Turns RGBA buffers and xwd dumps into images with the bottom row first, and describes where two
 * images differ. The xwd path reads big-endian header fields, checks them against the dump's size,
 * then extracts each colour through its mask while flipping the rows. Both public comparisons
 * share one routine, and an empty string from it means no difference in the chosen rows.
 */
#include "test_image.h"

#include <cstdio>

std::string toString(const Rgb& c) {
  char text[32];
  snprintf(text, sizeof text, "(%d, %d, %d)", c.r, c.g, c.b);
  return text;
}

Image fromRgba(const unsigned char* rgba, int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; i++)
    for (int c = 0; c < 3; c++) image.rgb[i * 3 + c] = rgba[i * 4 + c];
  return image;
}

static uint32_t bigEndian32(const std::string& d, size_t at) {
  // The inner casts matter where char is signed: a byte 0xff would otherwise widen to 0xffffffff
  // and spoil the higher bytes. The caller makes sure that at + 3 lies inside d.
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8 | static_cast<uint8_t>(d[at + 3]);
}

// The colour channel under mask, scaled to 8 bits.
static uint8_t channel(uint32_t pixel, uint32_t mask) {
  // A zero mask has no set bit, so the shift loop below would never end.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) shift++;
  const uint32_t max = mask >> shift;
  // For mask 0xffc00 the shift is 10 and max 1023, so a channel value of 1023 becomes 255 and 512
  // becomes 127, rounded down.
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

bool parseXwd(const std::string& d, Image* out, std::string* why) {
  // The header is 25 big-endian 32-bit fields, then the window name, then the colour map.
  if (d.size() < 100) {
    *why = "xwd dump too short";
    return false;
  }
  const uint32_t headerSize = bigEndian32(d, 0);
  const uint32_t format = bigEndian32(d, 8);
  const uint32_t width = bigEndian32(d, 16);
  const uint32_t height = bigEndian32(d, 20);
  const uint32_t byteOrder = bigEndian32(d, 28);
  const uint32_t bitsPerPixel = bigEndian32(d, 44);
  const uint32_t bytesPerLine = bigEndian32(d, 48);
  const uint32_t masks[3] = {bigEndian32(d, 56), bigEndian32(d, 60), bigEndian32(d, 64)};
  const uint32_t colours = bigEndian32(d, 76);
  // The header size includes the window name, and each colour map entry takes 12 bytes: a header
  // of 107 with 256 colours puts the pixels at 3179.
  const size_t pixelsAt = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
  // *out is written only after this check, so a refused dump leaves it unchanged.
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width > 16384 || height > 16384 ||
      pixelsAt + static_cast<size_t>(bytesPerLine) * height > d.size()) {
    *why = "unsupported or truncated xwd dump";
    return false;
  }
  const int bytes = static_cast<int>(bitsPerPixel / 8);
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  for (uint32_t row = 0; row < height; row++) {  // xwd rows run top to bottom
    const uint8_t* line =
        reinterpret_cast<const uint8_t*>(d.data()) + pixelsAt + static_cast<size_t>(row) * bytesPerLine;
    // With height 3, dump row 0 lands in image row 2.
    uint8_t* dest = &out->rgb[static_cast<size_t>(height - 1 - row) * width * 3];
    for (uint32_t x = 0; x < width; x++) {
      uint32_t pixel = 0;
      for (int k = 0; k < bytes; k++) {
        const uint32_t b = line[x * bytes + k];
        // Bytes 56 34 12 (hex) in order 0, least significant first, and 12 34 56 in the other
        // order both give 0x123456.
        pixel |= byteOrder == 0 ? b << (8 * k) : b << (8 * (bytes - 1 - k));
      }
      for (int c = 0; c < 3; c++) dest[x * 3 + c] = channel(pixel, masks[c]);
    }
  }
  return true;
}

static std::string differences(const Image& a, const Image& b, int y0, int y1, bool inside) {
  if (a.width != b.width || a.height != b.height) {
    char text[96];
    snprintf(text, sizeof text, "sizes differ: %dx%d and %dx%d", a.width, a.height, b.width, b.height);
    return text;
  }
  std::string report;
  int count = 0;
  for (int y = 0; y < a.height; y++) {
    // With y0 = 2, y1 = 4 and height 5, inside compares rows 2 and 3, otherwise rows 0, 1 and 4.
    if ((y >= y0 && y < y1) != inside) continue;
    for (int x = 0; x < a.width; x++) {
      if (a.at(x, y) == b.at(x, y)) continue;
      // Five pixels at most are described, but the count goes on so the report can open with the
      // total.
      if (++count <= 5) {
        char text[128];
        snprintf(text, sizeof text, "(%d, %d): %s vs %s; ", x, y, toString(a.at(x, y)).c_str(),
                 toString(b.at(x, y)).c_str());
        report += text;
      }
    }
  }
  if (count > 0) report = std::to_string(count) + " pixels differ: " + report;
  return report;
}

std::string differencesOutsideRows(const Image& a, const Image& b, int y0, int y1) {
  return differences(a, b, y0, y1, false);
}

std::string differencesInRows(const Image& a, const Image& b, int y0, int y1) {
  return differences(a, b, y0, y1, true);
}
