// Writes the fuzzers' own seed files into a folder: pictures writeBMP writes, and files
// built byte by byte with the layouts the readers must handle or refuse.
#include <climits>
#include <cstdio>
#include <string>

#include "bmp.h"
#include "bmp_files.h"

// Fills the given folder with BMP files, first pictures passed through writeBMP, then layouts
// saved by a lambda that also counts them. One layout is reused, so a field set for one file
// carries into the next until it is set again or the layout is reset. A failed writeBMP ends the
// run with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int count = 0;
  auto save = [&](const std::string& name, const Bytes& bytes) {
    writeFile(dir + "/" + name, bytes);
    count++;
  };

  // Widths 64, 5, 2 and 3 need 0, 1, 2 and 3 bytes of row padding (5 x 3 = 15, stored as 16).
  const int sides[][2] = {{1, 1}, {2, 2}, {3, 5}, {5, 3}, {13, 7}, {64, 1}, {0, 5}, {5, 0}};
  for (const auto& side : sides) {
    const Bytes picture = rgbaPicture(side[0], side[1]);
    const std::string path =
        dir + "/written_" + std::to_string(side[0]) + "x" + std::to_string(side[1]) + ".bmp";
    if (writeBMP(path.c_str(), picture.data(), side[0], side[1]) != kBmpOk) return 1;
    count++;
  }

  BmpLayout s;
  s.width = 5;
  s.height = -3;
  save("top_down_5x3.bmp", bmpBytes(s));
  s = BmpLayout();
  s.width = 4;
  s.height = 2;
  s.offsetField = s.rowsAt = 1078;
  save("colour_table.bmp", bmpBytes(s));
  s.infoSize = 124;
  // 14 bytes of file header plus 124 of info header.
  s.offsetField = s.rowsAt = 138;
  save("info_header_124.bmp", bmpBytes(s));
  s = BmpLayout();
  s.width = 3;
  s.height = 3;
  s.offsetField = 0;
  save("offset_0.bmp", bmpBytes(s));
  s.offsetField = 5000;
  save("offset_beyond_end.bmp", bmpBytes(s));
  s = BmpLayout();
  s.width = 7;
  s.height = 4;
  const Bytes whole = bmpBytes(s);
  save("cut_mid_pixel.bmp", Bytes(whole.begin(), whole.begin() + 54 + 22));
  save("header_only.bmp", bmpHeader(s));
  save("header_53_bytes.bmp", Bytes(whole.begin(), whole.begin() + 53));
  s.compression = 1;
  save("compressed.bmp", bmpBytes(s));
  // Cleared because compression is judged before the bit depth and would hide it.
  s.compression = 0;
  s.bitsPerPixel = 32;
  save("32_bit.bmp", bmpHeader(s));
  s = BmpLayout();
  s.width = -4;
  s.height = 4;
  save("negative_width.bmp", bmpHeader(s));
  s.width = 3000000;
  s.height = 2000000;
  save("huge.bmp", bmpHeader(s));
  s.width = 0;
  s.height = INT_MAX;
  save("zero_by_int_max.bmp", bmpHeader(s));
  // Its magnitude, 2^31, is one more than an int holds.
  s.height = INT_MIN;
  save("height_int_min.bmp", bmpHeader(s));
  // Rounds up to 2^31, past the 2^30 limit of readBMPPow2; readBMP accepts it, as 0 rows make 0
  // pixels.
  s.width = (1 << 30) + 1;
  s.height = 0;
  save("no_power_of_two.bmp", bmpHeader(s));
  printf("%d seed files in %s\n", count, dir.c_str());
  return 0;
}
