// Reading and writing the picture file: stb_image / stb_image_write, and the limits, one
// fread or fwrite of the file's bytes and one memcpy of them.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data.h"
#include "harness.h"

void addIoCases(const BenchSizes& s) {
  const int side = s.bmpSide;
  const std::string size = shapeLabel(side, side);
  const std::string path = benchBmpFile(s.workDir, side);
  auto bytes = std::make_shared<std::vector<unsigned char>>(fileBytes(path));
  auto copy = std::make_shared<std::vector<unsigned char>>(bytes->size());

  // Reading: the file is in the page cache from here on.
  addCase("readBMP", size, "fread", false, [path, copy] {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return;
    const size_t got = fread(copy->data(), 1, copy->size(), f);
    fclose(f);
    benchmark::DoNotOptimize(got);
  });
  // What the readers' interface itself costs: a fresh buffer of the picture's RGBA size for
  // every call (the kernel maps and zeroes its pages), filled by one fread, then freed.
  const size_t rgbaBytes = static_cast<size_t>(side) * side * 4;
  addCase("readBMP", size, "malloc+fread+free", false, [path, rgbaBytes] {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return;
    auto* p = static_cast<unsigned char*>(malloc(rgbaBytes));
    if (p) benchmark::DoNotOptimize(fread(p, 1, rgbaBytes, f));
    fclose(f);
    free(p);
  });
  addCase("readBMP", size, "stb_image", false, [path] {
    int w, h, c;
    unsigned char* p = stbi_load(path.c_str(), &w, &h, &c, 4);
    stbi_image_free(p);
  });
  addCase("readBMP", size, "memcpy", false, [bytes, copy] {
    memcpy(copy->data(), bytes->data(), bytes->size());
    benchmark::ClobberMemory();
  });

  // Writing the same picture: stb_image_write gets it as RGB, which it writes as 24 bits.
  const std::vector<unsigned char>& rgba = benchPicture(side);
  auto rgb = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(side) * side * 3);
  for (size_t p = 0; p < static_cast<size_t>(side) * side; p++) memcpy(&(*rgb)[3 * p], &rgba[4 * p], 3);
  const std::string fwritePath = benchOutputFile(s.workDir, "fwrite");
  const std::string stbPath = benchOutputFile(s.workDir, "stb");
  addCase("writeBMP", size, "fwrite", false, [fwritePath, bytes] {
    FILE* f = fopen(fwritePath.c_str(), "wb");
    if (!f) return;
    fwrite(bytes->data(), 1, bytes->size(), f);
    fclose(f);
  });
  addCase("writeBMP", size, "stb_image_write", false,
          [stbPath, rgb, side] { stbi_write_bmp(stbPath.c_str(), side, side, 3, rgb->data()); });
  addCase("writeBMP", size, "memcpy", false, [bytes, copy] {
    memcpy(copy->data(), bytes->data(), bytes->size());
    benchmark::ClobberMemory();
  });
}
