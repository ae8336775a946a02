// Reading a PNG: the tools' loadPicture, which checks every chunk's CRC-32 and the image
// data's Adler-32 before stb_image decodes it, beside stb_image decoding the same file
// unchecked, as the loader did before it checked (the file read into memory, decoded, its
// rows turned bottom first). The picture is photo-like: smooth colour with a little noise.
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data.h"
#include "harness.h"
#include "picture.h"

namespace {

// The write callback handed to stbi_write_png_to_func: context is the vector that collects the
// PNG, and each call adds its bytes at the end, so the file comes out whole however many pieces it
// arrives in.
void appendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<unsigned char>*>(context);
  bytes->insert(bytes->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

// The bench's PNG, side x side, written once.
std::string benchPng(const std::string& dir, int side) {
  std::vector<unsigned char> rgb(static_cast<size_t>(side) * side * 3);
  const std::vector<unsigned char> noise = randomBytes(rgb.size(), "png noise");
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
      for (int c = 0; c < 3; c++) {
        const size_t i = (static_cast<size_t>(y) * side + x) * 3 + c;
        // The phase is scaled by side, so the pattern keeps its shape at each size: along a row,
        // channel 0 runs through about 40 radians (some 6 waves), channel 1 through twice that and
        // channel 2 three times.
        const double wave = 100 * sin((x * (c + 1) + y * 0.7) * 40.0 / side);
        // No clamp is needed: 128 + wave stays within 28 to 228 and the noise adds 0 to 7, so the
        // largest value is 235.
        rgb[i] = static_cast<unsigned char>(static_cast<int>(128 + wave) + (noise[i] & 7));
      }
  std::vector<unsigned char> png;
  stbi_write_png_to_func(appendBytes, &png, side, side, 3, rgb.data(), side * 3);
  std::string path = benchFile(dir, "vorn_bench_picture.png");
  FILE* f = fopen(path.c_str(), "wb");
  // fclose is part of the test because buffered bytes may reach the disk only there, and a full
  // disk would show up no earlier.
  if (!f || fwrite(png.data(), 1, png.size(), f) != png.size() || fclose(f) != 0) {
    fprintf(stderr, "vorn_bench: cannot write %s\n", path.c_str());
    exit(2);
  }
  return path;
}

}  // namespace

// Both rows share one item and size, and their lambdas hold the path by value, since they run
// after this function has returned.
void addPictureCases(const BenchSizes& s) {
  const int side = s.bmpSide;
  const std::string size = shapeLabel(side, side);
  const std::string path = benchPng(s.workDir, side);
  auto decoded = std::make_shared<std::vector<unsigned char>>();
  addCase(
      "loadPicture PNG", size, "vorn loadPicture", true,
      [path] {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        if (loadPicture(path.c_str(), &pixels, &w, &h, nullptr, 0) == kPictureOk) free(pixels);
      },
      [path, decoded] {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        char reason[200];
        if (loadPicture(path.c_str(), &pixels, &w, &h, reason, sizeof reason) != kPictureOk)
          return std::string("FAIL: ") + reason;
        const std::vector<unsigned char> bytes = fileBytes(path);
        int sw = 0, sh = 0, channels = 0;
        unsigned char* top =
            stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &sw, &sh, &channels, 4);
        bool same = top != nullptr && sw == w && sh == h;
        const size_t stride = static_cast<size_t>(w) * 4;
        // loadPicture's rows are bottom first and stb_image's top first, so row y is held against
        // row h - 1 - y: with h = 4, row 0 against row 3. A failed decode or a different size
        // leaves same false, and no pixel is read.
        for (int y = 0; same && y < h; y++)
          same = memcmp(pixels + y * stride, top + (h - 1 - y) * stride, stride) == 0;
        stbi_image_free(top);
        free(pixels);
        return std::string(same ? "pixels = stb_image" : "FAIL: pixels differ from stb_image's");
      });
  addCase("loadPicture PNG", size, "stb_image unchecked", false, [path] {
    // Read inside the timed body, as loadPicture also starts from the path.
    const std::vector<unsigned char> bytes = fileBytes(path);
    int w = 0, h = 0, channels = 0;
    unsigned char* p =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (p == nullptr) return;
    const size_t stride = static_cast<size_t>(w) * 4;
    std::vector<unsigned char> row(stride);
    // Half the rows suffice, as each step swaps a pair: with h = 5, rows 0 and 4, then 1 and 3,
    // while row 2 stays in place.
    for (int y = 0; y < h / 2; y++) {
      memcpy(row.data(), p + y * stride, stride);
      memcpy(p + y * stride, p + (h - 1 - y) * stride, stride);
      memcpy(p + (h - 1 - y) * stride, row.data(), stride);
    }
    stbi_image_free(p);
  });
}
