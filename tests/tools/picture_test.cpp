// loadPicture against ImageMagick on files it makes at test time, against the BMP corpus,
// and on the files it must refuse.
#include "picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bmp_files.h"
#include "process.h"
#include "temp_folder.h"

namespace {

// What loadPicture gave back; `untouched` tells whether a failure left the out-parameters
// as they were.
struct Loaded {
  int code = -1;
  int width = 0;
  int height = 0;
  Bytes pixels;
  std::string reason;
  bool untouched = false;
};

Loaded load(const std::string& path, bool keepAlpha = false) {
  static unsigned char sentinel;
  unsigned char* buffer = &sentinel;
  Loaded r;
  r.width = -7;
  r.height = -8;
  char reason[200] = "";
  r.code = keepAlpha ? loadPictureRgba(path.c_str(), &buffer, &r.width, &r.height, reason, sizeof reason)
                     : loadPicture(path.c_str(), &buffer, &r.width, &r.height, reason, sizeof reason);
  r.reason = reason;
  r.untouched = buffer == &sentinel && r.width == -7 && r.height == -8;
  if (r.code == kPictureOk) {
    r.pixels.assign(buffer, buffer + static_cast<size_t>(r.width) * r.height * 4);
    free(buffer);
  }
  return r;
}

// ImageMagick's command-line tool, by its full path, or "".
std::string imageMagick() {
  for (const char* tool : {"/usr/bin/magick", "/usr/bin/convert"})
    if (access(tool, X_OK) == 0) return tool;
  return "";
}

// The pixels ImageMagick reports for a file, as red, green, blue, top row first, with
// transparency over white. -auto-orient applies the row order a TGA's header gives, which
// ImageMagick otherwise only records.
bool magickPixels(const std::string& tool, const std::string& path, int* width, int* height, Bytes* rgb) {
  std::string size;
  if (runCommand({tool, path + "[0]", "-auto-orient", "-format", "%w %h", "info:-"}, {}, 30000, &size) != 0)
    return false;
  char* end = nullptr;
  *width = static_cast<int>(strtol(size.c_str(), &end, 10));
  *height = static_cast<int>(strtol(end, &end, 10));
  if (*width <= 0 || *height <= 0) return false;
  // Straight to standard output: nothing is written beside the file, which may lie in a
  // shared folder (the corpus).
  std::string out;
  const int status = runCommand({tool, path + "[0]", "-auto-orient", "-background", "white", "-alpha",
                                 "remove", "-alpha", "off", "-depth", "8", "rgb:-"},
                                {}, 30000, &out);
  rgb->assign(out.begin(), out.end());
  return status == 0;
}

// The largest difference of a channel between a bottom-up RGBA buffer and top-down RGB,
// and where it is; -1 when the sizes differ.
int largestDifference(const Loaded& r, const Bytes& rgb, std::string* where) {
  if (rgb.size() != static_cast<size_t>(r.width) * r.height * 3) return -1;
  int largest = 0;
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++)
      for (int c = 0; c < 3; c++) {
        const int ours = r.pixels[(static_cast<size_t>(y) * r.width + x) * 4 + c];
        const int theirs = rgb[(static_cast<size_t>(r.height - 1 - y) * r.width + x) * 3 + c];
        if (std::abs(ours - theirs) > largest) {
          largest = std::abs(ours - theirs);
          *where =
              "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c);
        }
      }
  return largest;
}

bool allOpaque(const Loaded& r) {
  for (size_t i = 3; i < r.pixels.size(); i += 4)
    if (r.pixels[i] != 255) return false;
  return true;
}

TEST(Picture, ReadsWhatImageMagickMakesAsImageMagickReadsIt) {
  const std::string tool = imageMagick();
  if (tool.empty()) GTEST_SKIP() << "ImageMagick is not installed (no /usr/bin/magick or /usr/bin/convert)";
  TempFolder folder("vorn-picture-");
  ASSERT_FALSE(folder.path.empty());
  // Sides that are not multiples of 4 or 8, so row padding and partial blocks show.
  struct Row {
    const char* file;
    std::vector<std::string> make;
    int tolerance;  // JPEG decoders may round their transforms differently; compositing by 1
  };
  const std::vector<std::string> gradient = {"-size", "37x23", "gradient:red-blue"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = gradient;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const Row rows[] = {
      {"alpha.png", with({"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-depth", "8"}), 1},
      {"alpha16.png", with({"-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel", "-depth", "16"}), 1},
      {"grey.png", {"-size", "37x23", "gradient:white-black", "-colorspace", "Gray", "-depth", "8"}, 0},
      {"palette.png", with({"-colors", "7", "-type", "Palette"}), 0},
      {"interlaced.png",
       with({"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-depth", "8", "-interlace", "PNG"}),
       1},
      {"grey2interlaced.png",
       {"-size", "37x23", "gradient:white-black", "-colorspace", "Gray", "-depth", "2", "-interlace", "PNG"},
       0},
      {"photo.jpg", {"-seed", "3", "-size", "45x29", "plasma:fractal", "-quality", "90"}, 3},
      {"grey.jpg", {"-size", "45x29", "gradient:white-black", "-colorspace", "Gray"}, 3},
      {"palette.gif", with({"-colors", "16"}), 0},
      {"transparent.gif",
       with({"-alpha", "set", "-channel", "A", "-fx", "i<10?0:1", "+channel", "-colors", "8"}), 0},
      {"rle8.bmp", with({"-colors", "200", "-compress", "RLE", "BMP3:"}), 0},
      {"rle4.bmp", with({"-colors", "16", "-compress", "RLE", "BMP3:"}), 0},
      {"pal8.bmp", with({"-colors", "200", "-type", "Palette", "BMP3:"}), 0},
      {"rgb32.bmp", with({"-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel", "BMP:"}), 1},
      {"rgb16.bmp", with({"-define", "bmp:subtype=RGB565", "BMP:"}), 0},
      {"pixmap.ppm", with({"-depth", "8", "ppm:"}), 0},
      {"greymap.pgm", {"-size", "37x23", "gradient:white-black", "-depth", "8", "pgm:"}, 0},
      {"pixmap4.ppm", with({"-depth", "4", "ppm:"}), 0},
      {"pixmap16.ppm", with({"-depth", "16", "ppm:"}), 1},
      {"greymap16.pgm", {"-size", "37x23", "gradient:white-black", "-depth", "16", "pgm:"}, 1},
      {"truecolour.tga", with({"tga:"}), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = folder.file(row.file);
    std::vector<std::string> args = {tool};
    args.insert(args.end(), row.make.begin(), row.make.end());
    // A format prefix ("BMP3:") goes in front of the output name; otherwise the suffix says.
    if (!args.back().empty() && args.back().back() == ':') {
      const std::string prefix = args.back();
      args.back() = prefix + path;
    } else {
      args.push_back(path);
    }
    ASSERT_EQ(runCommand(args, {}, 30000), 0) << "ImageMagick could not make the file";
    const Bytes before = readFile(path);
    const Loaded r = load(path);
    ASSERT_EQ(r.code, kPictureOk) << r.reason;
    EXPECT_TRUE(allOpaque(r));
    int width = 0, height = 0;
    Bytes rgb;
    ASSERT_TRUE(magickPixels(tool, path, &width, &height, &rgb));
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
    std::string where;
    const int d = largestDifference(r, rgb, &where);
    EXPECT_GE(d, 0) << "ImageMagick gave " << rgb.size() << " bytes";
    EXPECT_LE(d, row.tolerance) << "at " << where;
    EXPECT_EQ(readFile(path), before) << "the file was changed";
  }
}

// Files of the project's own writer, and the same picture stored the other ways a BMP or
// a TGA may store it: every one gives the written picture back exactly.
TEST(Picture, ReadsEveryRowOrderAsTheSamePicture) {
  TempFolder folder("vorn-picture-");
  ASSERT_FALSE(folder.path.empty());
  const int w = 5, h = 3;
  const Bytes picture = rgbaPicture(w, h);
  const std::string written = folder.file("written.bmp");
  ASSERT_EQ(writeBMP(written.c_str(), picture.data(), w, h), kBmpOk);
  BmpLayout topDown;
  topDown.width = w;
  topDown.height = -h;
  const std::string topDownFile = folder.file("topdown.bmp");
  writeFile(topDownFile, bmpBytes(topDown));
  // An uncompressed 24-bit TGA, 18-byte header, rows bottom first (descriptor 0) or top
  // first (descriptor 0x20), pixels blue, green, red.
  auto tga = [&](bool topFirst) {
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0,  0,
               0, 0, 0, w, 0, h, 0, 24, static_cast<unsigned char>(topFirst ? 0x20 : 0)};
    for (int i = 0; i < h; i++)
      for (int x = 0; x < w; x++) {
        const Rgb c = colourAt(x, topFirst ? h - 1 - i : i);
        b.insert(b.end(), {c.b, c.g, c.r});
      }
    return b;
  };
  const std::string tgaUp = folder.file("up.tga");
  const std::string tgaDown = folder.file("down.tga");
  writeFile(tgaUp, tga(false));
  writeFile(tgaDown, tga(true));
  for (const std::string& path : {written, topDownFile, tgaUp, tgaDown}) {
    SCOPED_TRACE(path);
    const Loaded r = load(path);
    ASSERT_EQ(r.code, kPictureOk) << r.reason;
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    EXPECT_EQ(r.pixels, picture);
  }
}

// The plain 24-bit BMPs go to the library's reader, the rest as before: at the edges of what it
// takes (pad bytes, row order, a gap before the rows, bytes after them) the same pixels, and
// past them (rows said to start inside the header, a second plane, a row short) the refusals
// the file always had.
TEST(Picture, ReadsPlainBmpsAndRefusesTheirNeighboursAsBefore) {
  TempFolder folder("vorn-picture-");
  ASSERT_FALSE(folder.path.empty());
  auto layout = [](int w, int h, size_t rowsAt) {
    BmpLayout l;
    l.width = w;
    l.height = h;
    l.rowsAt = rowsAt;
    l.offsetField = static_cast<uint32_t>(rowsAt);
    l.padByte = 0x5a;
    return l;
  };
  struct Row {
    const char* name;
    BmpLayout layout;
    int change;        // 0 as built; 1 one byte more; 2 one byte less; 3 offset 50; 4 two planes
    const char* says;  // null: read as the picture; else a piece of the refusal
  } const rows[] = {
      {"w1.bmp", layout(1, 4, 54), 0, nullptr},
      {"w2down.bmp", layout(2, -3, 54), 0, nullptr},
      {"w3gap.bmp", layout(3, 5, 61), 0, nullptr},
      {"w5long.bmp", layout(5, -2, 54), 1, nullptr},
      {"w6short.bmp", layout(6, 2, 54), 2, "cut-off BMP"},
      {"inside.bmp", layout(4, 4, 54), 3, "bad offset"},
      {"planes.bmp", layout(4, 4, 54), 4, "damaged BMP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes b = bmpBytes(row.layout);
    if (row.change == 1) b.push_back(7);
    if (row.change == 2) b.pop_back();
    if (row.change == 3) put32(b, 10, 50);
    if (row.change == 4) put16(b, 26, 2);
    writeFile(folder.file(row.name), b);
    for (bool keepAlpha : {false, true}) {
      const Loaded r = load(folder.file(row.name), keepAlpha);
      const int rowsOf = row.layout.height < 0 ? -row.layout.height : row.layout.height;
      if (row.says == nullptr) {
        ASSERT_EQ(r.code, kPictureOk) << r.reason;
        EXPECT_EQ(r.width, row.layout.width);
        EXPECT_EQ(r.height, rowsOf);
        EXPECT_EQ(r.pixels, rgbaPicture(row.layout.width, rowsOf));
      } else {
        EXPECT_EQ(r.code, kPictureDamaged);
        EXPECT_TRUE(r.untouched);
        EXPECT_NE(r.reason.find(row.says), std::string::npos) << r.reason;
      }
    }
  }
}

// A palette BMP whose pixels name colours past its palette: those are black, the same every
// time (stb_image left them to whatever its stack held). Under the OS/2 header every colour of
// the palette counts, its last four too (stb_image took four fewer).
TEST(Picture, PaletteIndicesPastThePaletteAreBlack) {
  TempFolder folder("vorn-picture-");
  ASSERT_FALSE(folder.path.empty());
  // 4 x 1 pixels of 8 bits naming colours 0, 1, 2 and 250; `colours` palette entries.
  auto palette = [](bool os2, int colours) {
    const size_t info = os2 ? 12 : 40, entry = os2 ? 3 : 4;
    const size_t offset = 14 + info + colours * entry;
    Bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(offset + 4));
    put32(b, 10, static_cast<uint32_t>(offset));
    put32(b, 14, static_cast<uint32_t>(info));
    if (os2) {
      put16(b, 18, 4);
      put16(b, 20, 1);
      put16(b, 22, 1);
      put16(b, 24, 8);
    } else {
      put32(b, 18, 4);
      put32(b, 22, 1);
      put16(b, 26, 1);
      put16(b, 28, 8);
    }
    for (int k = 0; k < colours; k++) {  // blue, green, red: colour k is (k, 255 - k, 7)
      b[14 + info + k * entry] = 7;
      b[14 + info + k * entry + 1] = static_cast<unsigned char>(255 - k);
      b[14 + info + k * entry + 2] = static_cast<unsigned char>(k);
    }
    b.insert(b.end(), {0, 1, 2, 250});
    return b;
  };
  struct Row {
    const char* name;
    Bytes file;
    bool named[4];  // whether each pixel's colour is in the palette
  } const rows[] = {{"two.bmp", palette(false, 2), {true, true, false, false}},
                    {"os2.bmp", palette(true, 252), {true, true, true, true}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile(folder.file(row.name), row.file);
    const Loaded r = load(folder.file(row.name));
    ASSERT_EQ(r.code, kPictureOk) << r.reason;
    ASSERT_EQ(r.pixels.size(), 16u);
    const int index[4] = {0, 1, 2, 250};
    for (int x = 0; x < 4; x++) {
      const Bytes want = row.named[x] ? Bytes{static_cast<unsigned char>(index[x]),
                                              static_cast<unsigned char>(255 - index[x]), 7, 255}
                                      : Bytes{0, 0, 0, 255};
      EXPECT_EQ(Bytes(r.pixels.begin() + 4 * x, r.pixels.begin() + 4 * x + 4), want) << "pixel " << x;
    }
  }
}

std::string corpusDir() {
  const char* dir = getenv("VORN_BMPSUITE_DIR");
  struct stat st;
  if (dir == nullptr || stat((std::string(dir) + "/g").c_str(), &st) != 0) return "";
  return dir;
}

// Every good file of the corpus reads as ImageMagick reads it, the run-length encoded ones
// as their plain twins; the bad ones are refused with a reason or read, never more.
TEST(Picture, ReadsTheGoodCorpusAndSurvivesTheBad) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << "the BMP corpus is absent (set VORN_BMPSUITE_DIR)";
  const std::string tool = imageMagick();
  for (const char* name :
       {"pal1.bmp",       "pal1bg.bmp",      "pal4.bmp",      "pal4gs.bmp",        "pal4rle.bmp",
        "pal8.bmp",       "pal8-0.bmp",      "pal8gs.bmp",    "pal8nonsquare.bmp", "pal8os2.bmp",
        "pal8rle.bmp",    "pal8topdown.bmp", "pal8v4.bmp",    "pal8v5.bmp",        "pal8w124.bmp",
        "pal8w125.bmp",   "pal8w126.bmp",    "rgb16-565.bmp", "rgb16-565pal.bmp",  "rgb16.bmp",
        "rgb16bfdef.bmp", "rgb24.bmp",       "rgb24pal.bmp",  "rgb32.bmp",         "rgb32bf.bmp",
        "rgb32bfdef.bmp"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/g/" + name;
    const Loaded r = load(path);
    ASSERT_EQ(r.code, kPictureOk) << r.reason;
    if (tool.empty()) continue;
    int width = 0, height = 0;
    Bytes rgb;
    ASSERT_TRUE(magickPixels(tool, path, &width, &height, &rgb));
    std::string where;
    EXPECT_EQ(largestDifference(r, rgb, &where), 0) << where;
  }
  EXPECT_EQ(load(dir + "/g/pal8rle.bmp").pixels, load(dir + "/g/pal8.bmp").pixels);
  EXPECT_EQ(load(dir + "/g/pal4rle.bmp").pixels, load(dir + "/g/pal4.bmp").pixels);

  for (const char* folderName : {"/b/", "/q/"}) {
    std::string listing;
    ASSERT_EQ(runCommand({"/bin/ls", dir + folderName}, {}, 10000, &listing), 0);
    size_t start = 0;
    for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string name = listing.substr(start, end - start);
      SCOPED_TRACE(name);
      const Loaded r = load(dir + folderName + name);
      if (r.code == kPictureOk) {
        EXPECT_TRUE(allOpaque(r));
      } else {
        EXPECT_TRUE(r.untouched);
        EXPECT_FALSE(r.reason.empty());
      }
    }
  }
  struct Bad {
    const char* name;
    int code;
  };
  for (const Bad& bad : {Bad{"shortfile.bmp", kPictureDamaged}, Bad{"reallybig.bmp", kPictureTooLarge},
                         Bad{"rletopdown.bmp", kPictureDamaged}, Bad{"badwidth.bmp", kPictureDamaged}})
    EXPECT_EQ(load(dir + "/b/" + bad.name).code, bad.code) << bad.name;
}

// A PNG of the given size: its signature and header chunk only (nothing checks the CRC
// before the size).
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes pngHeader(uint32_t width, uint32_t height) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // 8-bit RGBA, CRC
  return b;
}

TEST(Picture, RefusesWithTheReasonAndLeavesEverythingAsItWas) {
  TempFolder folder("vorn-picture-");
  ASSERT_FALSE(folder.path.empty());
  auto file = [&](const std::string& name, const Bytes& bytes) {
    writeFile(folder.file(name), bytes);
    return folder.file(name);
  };
  auto cut = [](Bytes b, size_t keep) {
    b.resize(keep);
    return b;
  };
  const Bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
  BmpLayout big;
  big.width = 30000;
  big.height = 30000;
  BmpLayout small;
  small.width = 9;
  small.height = 7;
  const Bytes smallBmp = bmpBytes(small);

  struct Row {
    std::string path;
    int code;
    const char* says;  // a piece of the reason
  };
  std::vector<Row> rows = {
      {folder.file("missing.png"), kPictureCannotOpen, "No such file"},
      {folder.path, kPictureCannotOpen, "folder"},
      {file("empty.png", {}), kPictureNotAPicture, "empty"},
      {file("notes.png", text), kPictureNotAPicture, "not a picture"},
      {file("cut.bmp", cut(smallBmp, smallBmp.size() - 5)), kPictureDamaged, "cut-off BMP"},
      {file("header.bmp", cut(smallBmp, 16)), kPictureDamaged, "BMP"},
      {file("bomb.png", pngHeader(100000, 100000)), kPictureTooLarge, "too large"},
      {file("bomb.bmp", bmpHeader(big)), kPictureTooLarge, "too large"},
      {file("zero.png", pngHeader(0, 5)), kPictureDamaged, "no pixels"},
      // PNM: 16-bit samples cut off in the header's last number, an 8-bit raster one byte
      // short, a maximum out of range, a header cut before its maximum.
      {file("cut16.ppm", bytesOf("P600006\n4255\n666A66")), kPictureDamaged, "damaged PNM"},
      {file("cut16b.ppm", bytesOf("P6 6 4255 666\nAB")), kPictureDamaged, "cut-off PNM"},
      {file("cut.pgm", bytesOf("P5 2 2 255\nabc")), kPictureDamaged, "cut-off PNM"},
      {file("maximum.pgm", bytesOf("P5 1 1 70000\nab")), kPictureDamaged, "maximum value"},
      {file("header.ppm", bytesOf("P6 # size\n3 3")), kPictureDamaged, "header"},
  };
  const std::string tool = imageMagick();
  if (!tool.empty()) {
    // Real files cut at two thirds, inside their pixels.
    for (const char* name : {"cut.png", "cut.jpg", "cut.gif", "cutrle.bmp"}) {
      const std::string path = folder.file(name);
      std::vector<std::string> args = {tool, "-seed", "5", "-size", "64x48", "plasma:fractal"};
      if (std::string(name) == "cutrle.bmp") {
        args.insert(args.end(), {"-colors", "100", "-compress", "RLE", "BMP3:" + path});
      } else {
        args.push_back(path);
      }
      ASSERT_EQ(runCommand(args, {}, 30000), 0);
      const Bytes whole = readFile(path);
      writeFile(path, cut(whole, whole.size() * 2 / 3));
      rows.push_back({path, kPictureDamaged, "cut"});
    }
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const Loaded r = load(row.path);
    EXPECT_EQ(r.code, row.code) << r.reason;
    EXPECT_TRUE(r.untouched);
    EXPECT_NE(r.reason.find(row.says), std::string::npos) << r.reason;
    EXPECT_EQ(r.reason.find('\n'), std::string::npos) << r.reason;
  }
  for (int code : {kPictureOk, kPictureCannotOpen, kPictureNotAPicture, kPictureDamaged, kPictureTooLarge,
                   kPictureNoMemory})
    EXPECT_STRNE(pictureResultText(code), pictureResultText(-1)) << code;

  // The reason is cut to its buffer, and may be left out.
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  char tiny[8];
  memset(tiny, 'x', sizeof tiny);
  EXPECT_EQ(loadPicture(rows[3].path.c_str(), &pixels, &w, &h, tiny, 5), kPictureNotAPicture);
  EXPECT_STREQ(tiny, "is n");
  EXPECT_EQ(tiny[5], 'x');
  EXPECT_EQ(loadPicture(rows[3].path.c_str(), &pixels, &w, &h, nullptr, 0), kPictureNotAPicture);
}

// ---- PNG checksums: a small palette picture with transparency, built chunk by chunk.

void putBe32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
}

void appendChunk(Bytes& png, const char* type, const Bytes& data) {
  putBe32(png, static_cast<uint32_t>(data.size()));
  const size_t from = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  putBe32(png, static_cast<uint32_t>(crc32(0, png.data() + from, static_cast<uInt>(png.size() - from))));
}

// Where the nth chunk of a type starts (its length field).
size_t chunkAt(const Bytes& png, const char* type, int nth = 0) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length =
        static_cast<size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (memcmp(&png[at + 4], type, 4) == 0 && nth-- == 0) return at;
    at += 12 + length;
  }
  ADD_FAILURE() << "no chunk " << type;
  return 0;
}

size_t chunkLength(const Bytes& png, size_t at) {
  return static_cast<size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
}

// Writes the CRC-32 a chunk's type and data call for.
void mendCrc(Bytes& png, size_t at) {
  const size_t length = chunkLength(png, at);
  const uint32_t crc = crc32(0, &png[at + 4], static_cast<uInt>(length + 4));
  for (int i = 0; i < 4; i++) png[at + 8 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
}

// 5 x 3 pixels of 8-bit palette indices 0..3; index 1 half transparent, index 3 clear; a
// text chunk; the image data in two IDAT chunks.
Bytes palettePng() {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  putBe32(header, 5);
  putBe32(header, 3);
  header.insert(header.end(), {8, 3, 0, 0, 0});
  appendChunk(png, "IHDR", header);
  appendChunk(png, "PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30});
  appendChunk(png, "tRNS", {255, 128, 255, 0});
  appendChunk(png, "tEXt", bytesOf(std::string("Comment") + '\0' + "hand-made"));
  Bytes raw;
  for (int y = 0; y < 3; y++) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < 5; x++) raw.push_back(static_cast<unsigned char>((x + y) % 4));
  }
  Bytes packed(compressBound(raw.size()));
  uLongf size = packed.size();
  EXPECT_EQ(compress(packed.data(), &size, raw.data(), raw.size()), Z_OK);
  packed.resize(size);
  appendChunk(png, "IDAT", Bytes(packed.begin(), packed.begin() + 9));
  appendChunk(png, "IDAT", Bytes(packed.begin() + 9, packed.end()));
  appendChunk(png, "IEND", {});
  return png;
}

// The damaged files a PNG's checksums tell, the chunk layout errors beside them, and the
// damage that is ignored as the format says: a wrong CRC-32 on a chunk that does not change
// the pixels drops that chunk.
TEST(Picture, RefusesAPngWhoseChecksumsFail) {
  TempFolder folder("vorn-picture-");
  ASSERT_FALSE(folder.path.empty());
  const Bytes sound = palettePng();
  const std::string soundPath = folder.file("sound.png");
  writeFile(soundPath, sound);
  const Loaded good = load(soundPath);
  ASSERT_EQ(good.code, kPictureOk) << good.reason;
  // Index (x + y) % 4 from the top row; alpha 128 over white, alpha 0 white.
  const Bytes colours[4] = {{255, 0, 0, 255}, {127, 255, 127, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  Bytes want;
  for (int y = 2; y >= 0; y--)
    for (int x = 0; x < 5; x++)
      want.insert(want.end(), colours[(x + y) % 4].begin(), colours[(x + y) % 4].end());
  EXPECT_EQ(good.pixels, want);

  const size_t idat0 = chunkAt(sound, "IDAT");
  const size_t idat1 = chunkAt(sound, "IDAT", 1);
  const size_t idat1End = idat1 + 8 + chunkLength(sound, idat1);  // just past its data
  struct Row {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* says;  // nullptr: read as the sound file
  };
  const Row rows[] = {
      {"IHDR data", [](Bytes& b) { b[chunkAt(b, "IHDR") + 8 + 9] ^= 1; },
       "is damaged: chunk IHDR fails its checksum"},
      {"PLTE CRC", [](Bytes& b) { b[chunkAt(b, "PLTE") + 8 + 12 + 3] ^= 0x40; },
       "chunk PLTE fails its checksum"},
      {"tRNS data", [](Bytes& b) { b[chunkAt(b, "tRNS") + 8 + 1] = 0; }, "chunk tRNS fails its checksum"},
      {"IDAT data", [&](Bytes& b) { b[idat0 + 8 + 4] ^= 0x10; }, "is damaged: chunk IDAT fails its checksum"},
      {"second IDAT CRC", [&](Bytes& b) { b[idat1End] ^= 1; }, "chunk IDAT fails its checksum"},
      {"IEND CRC", [](Bytes& b) { b[b.size() - 1] ^= 1; }, "chunk IEND fails its checksum"},
      {"Adler-32, CRC mended",
       [&](Bytes& b) {
         b[idat1End - 1] ^= 1;
         mendCrc(b, idat1);
       },
       "is damaged: image data fails its checksum"},
      {"Adler-32 left out, CRC mended",
       [&](Bytes& b) {
         b.erase(b.begin() + static_cast<long>(idat1End) - 4, b.begin() + static_cast<long>(idat1End));
         b[idat1 + 3] -= 4;
         mendCrc(b, idat1);
       },
       "image data ends before its checksum"},
      {"cut inside IDAT", [&](Bytes& b) { b.resize(idat1 + 10); },
       "cut-off PNG file: it ends inside chunk IDAT"},
      {"no IEND", [](Bytes& b) { b.resize(b.size() - 12); }, "cut-off PNG file"},
      {"chunk type not letters", [](Bytes& b) { b[chunkAt(b, "tEXt") + 5] = '0'; }, "not four letters"},
      {"text CRC", [](Bytes& b) { b[chunkAt(b, "IDAT") - 1] ^= 1; }, nullptr},
      {"image data in one-byte and empty chunks",
       [&](Bytes& b) {
         const unsigned char* p = b.data();
         Bytes data(p + idat0 + 8, p + idat0 + 8 + chunkLength(b, idat0));
         data.insert(data.end(), p + idat1 + 8, p + idat1End);
         const Bytes tail(p + idat1End + 4, p + b.size());
         b.resize(idat0);
         appendChunk(b, "IDAT", {});
         for (unsigned char c : data) appendChunk(b, "IDAT", {c});
         appendChunk(b, "IDAT", {});
         b.insert(b.end(), tail.begin(), tail.end());
       },
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes = sound;
    row.damage(bytes);
    const std::string path = folder.file("damaged.png");
    writeFile(path, bytes);
    const Loaded r = load(path);
    if (row.says == nullptr) {
      ASSERT_EQ(r.code, kPictureOk) << r.reason;
      EXPECT_EQ(r.pixels, want);
      continue;
    }
    EXPECT_EQ(r.code, kPictureDamaged) << r.reason;
    EXPECT_TRUE(r.untouched);
    EXPECT_NE(r.reason.find(row.says), std::string::npos) << r.reason;
  }
}

// ---- Writing: every format read back by ImageMagick as what was written.

// The RGBA bytes ImageMagick reads from a file, top row first (-auto-orient: in the row
// order a TGA's header gives); empty when it cannot.
Bytes magickRgba(const std::string& tool, const std::string& path, bool* hasAlpha) {
  std::string alpha;
  if (runCommand({tool, path, "-format", "%A", "info:-"}, {}, 30000, &alpha) != 0) return {};
  *hasAlpha = alpha.compare(0, 4, "True") == 0 || alpha.compare(0, 5, "Blend") == 0;
  std::string out;
  if (runCommand({tool, path, "-auto-orient", "-depth", "8", "rgba:-"}, {}, 30000, &out) != 0) return {};
  return Bytes(out.begin(), out.end());
}

TEST(Picture, WritesEveryFormatAsImageMagickReadsIt) {
  const std::string tool = imageMagick();
  if (tool.empty()) GTEST_SKIP() << "ImageMagick is not installed (no /usr/bin/magick or /usr/bin/convert)";
  TempFolder folder("vorn-picture-");
  ASSERT_FALSE(folder.path.empty());
  // A smooth picture (JPEG keeps it within a few levels), its alpha falling to 0 on the
  // left half in one version; sides that are not multiples of 4 or 8.
  const int w = 37, h = 23;
  Bytes opaque(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char* p = &opaque[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / (w - 1));
      p[1] = static_cast<unsigned char>(y * 255 / (h - 1));
      p[2] = static_cast<unsigned char>(128 + (x - y) * 2);
      p[3] = 255;
    }
  Bytes clear = opaque;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w / 2; x++)
      clear[(static_cast<size_t>(y) * w + x) * 4 + 3] = static_cast<unsigned char>(x * 14);
  struct Row {
    const char* file;
    const Bytes* picture;
    bool alpha;     // ImageMagick finds an alpha channel
    int tolerance;  // JPEG is lossy
  };
  const Row rows[] = {
      {"rgb.png", &opaque, false, 0},    {"rgba.png", &clear, true, 0},    {"photo.jpg", &opaque, false, 4},
      {"photo.JPEG", &opaque, false, 4}, {"plain.bmp", &opaque, false, 0}, {"rgb.tga", &opaque, false, 0},
      {"rgba.tga", &clear, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = folder.file(row.file);
    char reason[200] = "";
    ASSERT_TRUE(pictureFormatSupported(path.c_str()));
    ASSERT_EQ(savePicture(path.c_str(), row.picture->data(), w, h, 0, reason, sizeof reason), kPictureOk)
        << reason;
    bool alpha = false;
    const Bytes theirs = magickRgba(tool, path, &alpha);
    ASSERT_EQ(theirs.size(), row.picture->size());
    EXPECT_EQ(alpha, row.alpha);
    int largest = 0;
    for (int y = 0; y < h; y++)
      for (size_t i = 0; i < static_cast<size_t>(w) * 4; i++) {
        const int ours = (*row.picture)[static_cast<size_t>(y) * w * 4 + i];
        const int back = theirs[static_cast<size_t>(h - 1 - y) * w * 4 + i];
        largest = std::max(largest, std::abs(ours - back));
      }
    EXPECT_LE(largest, row.tolerance);
    // The loader gives PNG, BMP and TGA back exactly, alpha and all.
    if (row.tolerance == 0) {
      EXPECT_EQ(load(path, true).pixels, *row.picture);
    }
  }

  // Quality: a lower one makes a smaller file.
  const std::string low = folder.file("low.jpg");
  ASSERT_EQ(savePicture(low.c_str(), opaque.data(), w, h, 20, nullptr, 0), kPictureOk);
  EXPECT_LT(readFile(low).size(), readFile(folder.file("photo.jpg")).size());

  // Refused: a name of no format written (before anything is made), a folder that is not there.
  struct Refused {
    std::string path;
    int code;
    const char* says;
  };
  const Refused refused[] = {
      {folder.file("picture.gif"), kPictureUnknownFormat, "not a name of a picture format written"},
      {folder.file("picture"), kPictureUnknownFormat, ".png, .jpg"},
      {folder.file("no.png/picture"), kPictureUnknownFormat, "not a name"},
      {folder.file("missing/picture.png"), kPictureCannotWrite, "cannot be written: No such file"},
      {folder.file("missing/picture.bmp"), kPictureCannotWrite, "cannot be written"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(pictureFormatSupported(r.path.c_str()), r.code != kPictureUnknownFormat);
    char reason[200] = "";
    EXPECT_EQ(savePicture(r.path.c_str(), opaque.data(), w, h, 0, reason, sizeof reason), r.code);
    EXPECT_NE(std::string(reason).find(r.says), std::string::npos) << reason;
  }
  EXPECT_EQ(folder.names().count("picture.gif"), 0U);
}

// ---- Cut pictures of the formats whose structure tells, beside their sound twins.

// A 2 x 2 GIF whose image data is the given 3-bit LZW codes (4 clears the table, 5 ends
// the data; with a clear before every pixel the codes never grow).
Bytes gifFile(const std::vector<unsigned>& codes) {
  Bytes b = bytesOf("GIF89a");
  b.insert(b.end(), {2, 0, 2, 0, 0x81, 0, 0});                    // 2 x 2, a table of 4 colours
  b.insert(b.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9});  // red, green, blue, grey
  b.insert(b.end(), {0x2c, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2});        // the frame; code size 2
  Bytes data;
  unsigned bits = 0, held = 0;
  for (unsigned c : codes) {
    bits |= c << held;
    for (held += 3; held >= 8; held -= 8, bits >>= 8) data.push_back(static_cast<unsigned char>(bits & 255));
  }
  if (held > 0) data.push_back(static_cast<unsigned char>(bits));
  b.push_back(static_cast<unsigned char>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  b.insert(b.end(), {0, 0x3b});  // the data's end, the trailer
  return b;
}

// A 3 x 2 24-bit TGA, raw (kind 2) or one run-length packet of each row's pixels (kind 10).
Bytes tgaFile(bool rle) {
  Bytes b = {0, 0, static_cast<unsigned char>(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0};
  for (int y = 0; y < 2; y++) {
    if (rle) b.push_back(0x02);  // a raw packet of 3 pixels
    for (int x = 0; x < 3; x++)
      b.insert(b.end(), {static_cast<unsigned char>(x * 80), 40, static_cast<unsigned char>(y * 200)});
  }
  return b;
}

TEST(Picture, RefusesCutPicturesWhereTheFormatTells) {
  TempFolder folder("vorn-picture-");
  ASSERT_FALSE(folder.path.empty());
  auto cut = [](Bytes b, size_t less) {
    b.resize(b.size() - less);
    return b;
  };
  struct Row {
    const char* name;
    Bytes bytes;
    const char* says;  // nullptr: read
  };
  const std::vector<unsigned> whole = {4, 0, 4, 1, 4, 2, 4, 3, 5};
  const std::vector<Row> rows = {
      {"sound.gif", gifFile(whole), nullptr},
      {"no end code.gif", gifFile({4, 0, 4, 1, 4, 2, 4, 3}), nullptr},
      {"three pixels.gif", gifFile({4, 0, 4, 1, 4, 2, 5}),
       "its first picture's data ends before its pixels do"},
      {"codes cut.gif", gifFile({4, 0, 4, 1}), "its first picture's data ends before its pixels do"},
      {"no trailer.gif", cut(gifFile(whole), 1), "cut-off GIF file: it ends before its end mark"},
      {"sound.tga", tgaFile(false), nullptr},
      {"one byte short.tga", cut(tgaFile(false), 1), "cut-off TGA file"},
      {"sound rle.tga", tgaFile(true), nullptr},
      {"one byte short rle.tga", cut(tgaFile(true), 1), "cut-off TGA file"},
      {"a packet short rle.tga", cut(tgaFile(true), 10), "cut-off TGA file"},
      // A progressive JPEG whose scan names Huffman tables it never defines (found by
      // fuzzing: stb_image decoded it with whatever its memory held, and could abort).
      {"no Huffman tables.jpg",
       Bytes{0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x12, 0x3d, 0x10, 0x10, 0x10, 0x10, 0x18, 0x10,
             0x10, 0x10, 0x10, 0x10, 0x10, 0xff, 0xc2, 0x00, 0x11, 0x08, 0x00, 0x02, 0x00, 0x03, 0x03, 0x01,
             0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xda, 0x00, 0x08,
             0x01, 0x01, 0x00, 0x01, 0x3f, 0x10, 0x70, 0xb1, 0x15, 0xac, 0x8a, 0x1d, 0xaa, 0x22, 0xff, 0xd9},
       "a scan uses a Huffman table it does not define"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder.file(row.name);
    writeFile(path, row.bytes);
    const Loaded r = load(path);
    if (row.says == nullptr) {
      EXPECT_EQ(r.code, kPictureOk) << r.reason;
      EXPECT_EQ(r.width * r.height, r.width == 2 ? 4 : 6);
      continue;
    }
    EXPECT_EQ(r.code, kPictureDamaged) << r.reason;
    EXPECT_TRUE(r.untouched);
    EXPECT_NE(r.reason.find(row.says), std::string::npos) << r.reason;
  }

  // A JPEG keeps its pixels whatever follows its end marker, even bytes that look like the
  // start of a scan (a camera's appended video may hold any); cut before it, it is refused.
  const std::string tool = imageMagick();
  if (tool.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string jpeg = folder.file("photo.jpg");
  ASSERT_EQ(runCommand({tool, "-seed", "5", "-size", "32x24", "plasma:fractal", jpeg}, {}, 30000), 0);
  const Bytes sound = readFile(jpeg);
  const Loaded before = load(jpeg);
  ASSERT_EQ(before.code, kPictureOk) << before.reason;
  Bytes trailing = sound;
  const Bytes junk = {0xff, 0xda, 0x00, 0x08, 'v', 'i', 'd', 'e', 'o', 0, 0xff, 0xc4, 0x12};
  trailing.insert(trailing.end(), junk.begin(), junk.end());
  writeFile(jpeg, trailing);
  const Loaded after = load(jpeg);
  ASSERT_EQ(after.code, kPictureOk) << after.reason;
  EXPECT_EQ(after.pixels, before.pixels);
  writeFile(jpeg, cut(sound, 2));
  EXPECT_NE(load(jpeg).reason.find("cut-off JPEG file"), std::string::npos);
}

}  // namespace
