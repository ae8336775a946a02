// Reading and writing the picture file: stb_image / stb_image_write, and the limits, one
// fread or fwrite of the file's bytes and one memcpy of them.
// The bench's own copy of stb_image (BMP only) is private to this file, so the picture
// tools' loader, linked beside it, keeps Debian's library with every format.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "data.h"
#include "harness.h"

namespace {

// Huge pages over the buffer's 2 MiB-aligned part, as readBMP asks for its own.
void adviseBenchHugePages(unsigned char* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const size_t huge = size_t{2} << 20;
  const size_t lead = (huge - reinterpret_cast<uintptr_t>(p) % huge) % huge;
  if (bytes > lead && (bytes - lead) / huge > 0)
    madvise(p + lead, (bytes - lead) / huge * huge, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace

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
  // The same with the huge-page advice the reader gives its buffer, and the rows past the
  // file's bytes set as the reader fills them: the least any reader that hands back a fresh
  // buffer can take (the kernel zeroes every page it maps, then the file is read into it).
  addCase("readBMP", size, "fresh huge pages+fread", false, [path, rgbaBytes] {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return;
    auto* p = static_cast<unsigned char*>(malloc(rgbaBytes));
    if (p) {
      adviseBenchHugePages(p, rgbaBytes);
      const size_t got = fread(p, 1, rgbaBytes, f);
      memset(p + got, 0, rgbaBytes - got);
      benchmark::DoNotOptimize(p);
    }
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
