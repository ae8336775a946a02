// The BMP reader and writer: stored layouts, result codes, limits, short files and faults.
// Files are built byte by byte (bmp_files.h), so the readers are not only checked against
// the writer.
#include "bmp.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "address_space.h"
#include "bmp_files.h"
#include "temp_folder.h"
#include "warp.h"

// Every stdio read of the process is counted (the test links with --wrap for these), so a
// test can tell how often a reader went back to its file.
static long stdioReads = 0;
// The linker's --wrap gives these reserved names; they cannot be chosen otherwise.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
// With --wrap=fread the linker binds calls to fread to __wrap_fread, and __real_fread to the
// library's own function. The wrappers must call the __real_ names, because a plain fread in there
// would lead back into the wrapper without end.
size_t __real_fread(void* p, size_t size, size_t n, FILE* f);
int __real_fgetc(FILE* f);
int __real_getc(FILE* f);
// One call counts as one read whatever its size, so a block of megabytes weighs the same as a
// single byte. This is what makes a small upper bound in a test mean that the file was read in
// blocks.
size_t __wrap_fread(void* p, size_t size, size_t n, FILE* f) {
  stdioReads++;
  return __real_fread(p, size, n, f);
}
int __wrap_fgetc(FILE* f) {
  stdioReads++;
  return __real_fgetc(f);
}
int __wrap_getc(FILE* f) {
  stdioReads++;
  return __real_getc(f);
}
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

// The vector starts as all zeros, so only the fourth byte of each pixel needs setting. 0 pixels
// give an empty vector.
Bytes opaqueBlack(size_t pixels) {
  Bytes b(pixels * 4, 0);
  for (size_t i = 0; i < pixels; i++) b[i * 4 + 3] = 255;
  return b;
}

// A w x h picture placed in the lower-left corner of an opaque black bufW x bufH buffer.
Bytes placed(const Bytes& picture, int w, int h, int bufW, int bufH) {
  // Both buffers hold the bottom row first, so the lower-left corner is byte 0 and row y only
  // changes its stride. For 3 x 5 in 4 x 8, row 2 is copied from byte 2 * 3 * 4 = 24 to byte 2 * 4
  // * 4 = 32. The caller must give w <= bufW and h <= bufH, as nothing here checks it. The cast
  // comes before the product so that it is formed in size_t and not in int.
  Bytes out = opaqueBlack(static_cast<size_t>(bufW) * bufH);
  for (int y = 0; y < h; y++)
    memcpy(&out[static_cast<size_t>(y) * bufW * 4], &picture[static_cast<size_t>(y) * w * 4],
           static_cast<size_t>(w) * 4);
  return out;
}

// Fields other than the two sides keep the defaults of BmpLayout, and a test then changes just the
// ones it is about. A height below 0 asks for rows stored top first.
BmpLayout picture(int width, int height) {
  BmpLayout s;
  s.width = width;
  s.height = height;
  return s;
}

// ---------------------------------------------------------------------------------------
// Layouts

// Under every variant of the conversion this build and processor have (the warp's choice).
TEST(BmpLayout, EveryPadWidthReadsAndWritesExactly) {
  // warpUseKernels changes the choice for the whole process, so the initial one is kept by name
  // and put back at the end. Without that, later tests would run under the last variant tried.
  const std::string initial = warpKernels();
  struct Row {
    int width, height;
    // Bytes of a stored row: three per pixel, rounded up to a multiple of four. Width 5 gives 15,
    // stored as 16, and width 4 gives 12 with no pad. The values are typed in rather than
    // computed, so they also check the file builder.
    size_t stride;
  };
  // Also widths around the reader's groups of four pixels and its 16-byte loads, which
  // end two pixels before the end of a row, and around its groups of sixteen and their
  // 64-byte loads and stores, which end six pixels before it.
  const Row rows[] = {{1, 3, 4},    {2, 2, 8},    {3, 2, 12},   {4, 2, 12},  {5, 3, 16},   {8, 1, 24},
                      {6, 2, 20},   {7, 2, 24},   {9, 2, 28},   {10, 3, 32}, {13, 2, 40},  {17, 2, 52},
                      {21, 2, 64},  {22, 2, 68},  {23, 3, 72},  {30, 2, 92}, {37, 2, 112}, {38, 3, 116},
                      {39, 2, 120}, {54, 2, 164}, {55, 3, 168}, {71, 2, 216}};
  for (int variant = 0; variant < vornkernels::kVariantCount; variant++) {
    // A false result means that this build or processor does not have the variant, so it is passed
    // over and not counted as a failure.
    if (!warpUseKernels(vornkernels::variantName(variant))) continue;
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message()
                   << vornkernels::variantName(variant) << ", " << row.width << " x " << row.height);
      BmpLayout layout = picture(row.width, row.height);
      layout.padByte = 0xee;  // skipped unseen by the readers
      const Bytes file = bmpBytes(layout);
      // Guards the test's own input: 13 x 2 must give 54 + 2 * 40 = 134 bytes. With a wrong stride
      // here the comparisons below would prove nothing.
      ASSERT_EQ(file.size(), 54 + row.height * row.stride);
      TempFile stored("pad_in.bmp");
      writeFile(stored.path, file);
      const Bytes expected = rgbaPicture(row.width, row.height);
      const Read r = readWith(false, stored.path);
      EXPECT_EQ(r.code, kBmpOk);
      EXPECT_EQ(r.width, row.width);
      EXPECT_EQ(r.height, row.height);
      EXPECT_EQ(r.pixels, expected);

      TempFile written("pad_out.bmp");
      ASSERT_EQ(writeBMP(written.c_str(), expected.data(), row.width, row.height), kBmpOk);
      // The writer must pad with zeros, while the file read above was padded with 0xee. The
      // expected file is therefore built again with only the pad byte changed.
      layout.padByte = 0;
      EXPECT_EQ(readFile(written.path), bmpBytes(layout));
    }
  }
  ASSERT_TRUE(warpUseKernels(initial.c_str()));
}

TEST(BmpLayout, TwoByTwoGivesSixteenBytesBottomRowFirst) {
  // Only the header comes from the builder. The rows are typed in, so the expected pixels do not
  // depend on the colours of the shared test picture. Each row is two pixels of three bytes plus
  // two pad bytes, and blue, green, red 1, 2, 3 must come out as 3, 2, 1, 255.
  Bytes file = bmpHeader(picture(2, 2));
  const unsigned char rows[] = {1, 2, 3, 4, 5, 6, 0xee, 0xee, 7, 8, 9, 10, 11, 12, 0xee, 0xee};
  file.insert(file.end(), rows, rows + sizeof rows);
  TempFile f("2x2.bmp");
  writeFile(f.path, file);
  const Read r = readWith(false, f.path);
  ASSERT_EQ(r.code, kBmpOk);
  EXPECT_EQ(r.width, 2);
  EXPECT_EQ(r.height, 2);
  EXPECT_EQ(r.pixels, Bytes({3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
}

TEST(BmpLayout, ThreeByTwoWritesTheExact78Bytes) {
  // The alpha bytes differ from pixel to pixel (0, 1, 2, 128, 254, 255), and none of them may
  // appear in the file.
  const unsigned char buffer[] = {10, 20, 30, 0,   40, 50, 60, 1,   70, 80, 90, 2,
                                  11, 21, 31, 128, 41, 51, 61, 254, 71, 81, 91, 255};
  // Each row has 9 colour bytes padded to 12, so two rows take 24 bytes, and with the 54 header
  // bytes the file has 78.
  const Bytes expected = {
      'B', 'M', 78, 0,  0,  0,  0,  0,  0,  0, 54, 0, 0, 0,                     // file header
      40,  0,   0,  0,  3,  0,  0,  0,  2,  0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0,  // info header
      24,  0,   0,  0,  1,  0,  0,  0,  1,  0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,  // ... continued
      30,  20,  10, 60, 50, 40, 90, 80, 70, 0, 0,  0,                           // bottom row
      31,  21,  11, 61, 51, 41, 91, 81, 71, 0, 0,  0};                          // top row
  TempFile f("3x2.bmp");
  ASSERT_EQ(writeBMP(f.c_str(), buffer, 3, 2), kBmpOk);
  EXPECT_EQ(readFile(f.path), expected);

  const Read r = readWith(false, f.path);
  ASSERT_EQ(r.code, kBmpOk);
  // Every fourth byte is alpha. The file has no place for it, so it comes back as 255 whatever the
  // buffer held.
  for (size_t i = 0; i < sizeof buffer; i++)
    EXPECT_EQ(r.pixels[i], i % 4 == 3 ? 255 : buffer[i]) << "byte " << i;
}

TEST(BmpLayout, WriterIgnoresAlpha) {
  const int w = 7, h = 3;
  const Bytes base = rgbaPicture(w, h);
  TempFile opaque("alpha_opaque.bmp");
  ASSERT_EQ(writeBMP(opaque.c_str(), base.data(), w, h), kBmpOk);
  const Bytes reference = readFile(opaque.path);
  for (int fill : {0, 1, -1}) {  // alpha all 0, alpha all 1, alpha varying
    Bytes buffer = base;
    // Only bytes 3, 7, 11 and so on are changed, so the colours stay those of base. For fill -1
    // the value follows the index: byte 3 gets 111, and byte 7 gets 259 & 0xff = 3.
    for (size_t i = 3; i < buffer.size(); i += 4) buffer[i] = fill >= 0 ? fill : (i * 37) & 0xff;
    TempFile f("alpha.bmp");
    ASSERT_EQ(writeBMP(f.c_str(), buffer.data(), w, h), kBmpOk);
    EXPECT_EQ(readFile(f.path), reference) << "alpha fill " << fill;
    // The comparison is with base and not with buffer: the altered alpha was lost in the file, and
    // the reader gives 255, as base has.
    EXPECT_EQ(readWith(false, f.path).pixels, base) << "alpha fill " << fill;
  }
}

TEST(BmpLayout, ZeroSizedPicturesAreValid) {
  struct Row {
    int width, height, pow2Width, pow2Height;
  };
  // The power-of-two sides are never 0, because nextPow2(0) is 1. A 0 x 5 picture therefore
  // becomes a 1 x 8 buffer with no picture pixel in it, which must be opaque black throughout.
  const Row rows[] = {{0, 5, 1, 8}, {5, 0, 8, 1}, {0, 0, 1, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
    TempFile f("empty.bmp");
    // Gives the writer a real address although a picture with a zero side has no pixels to take
    // from it.
    const unsigned char none[4] = {};
    ASSERT_EQ(writeBMP(f.c_str(), none, row.width, row.height), kBmpOk);
    EXPECT_EQ(readFile(f.path), bmpBytes(picture(row.width, row.height)));

    const Read r = readWith(false, f.path);
    EXPECT_EQ(r.code, kBmpOk);
    // Checked apart from the result code, since a picture without pixels leaves nothing in
    // r.pixels that could show whether a buffer was handed out.
    EXPECT_TRUE(r.gotBuffer);
    EXPECT_EQ(r.width, row.width);
    EXPECT_EQ(r.height, row.height);
    const Read p = readWith(true, f.path);
    EXPECT_EQ(p.code, kBmpOk);
    EXPECT_EQ(p.width, row.pow2Width);
    EXPECT_EQ(p.height, row.pow2Height);
    EXPECT_EQ(p.pixels, opaqueBlack(static_cast<size_t>(row.pow2Width) * row.pow2Height));
  }
}

// ---------------------------------------------------------------------------------------
// Power-of-two buffers

TEST(BmpPow2, ThreeByFiveLandsInTheLowerLeftOfFourByEight) {
  // The sides round up separately, 3 to 4 and 5 to 8. Column 3 and rows 5 to 7 lie outside the
  // picture and must be opaque black, and the 0xee pad bytes must not leak into column 3.
  BmpLayout layout = picture(3, 5);
  layout.padByte = 0xee;
  TempFile f("3x5.bmp");
  writeFile(f.path, bmpBytes(layout));
  const Read r = readWith(false, f.path);
  ASSERT_EQ(r.code, kBmpOk);
  EXPECT_EQ(r.pixels, rgbaPicture(3, 5));
  const Read p = readWith(true, f.path);
  ASSERT_EQ(p.code, kBmpOk);
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 8);
  EXPECT_EQ(p.pixels, placed(r.pixels, 3, 5, 4, 8));
}

TEST(BmpPow2, PowerOfTwoSidesGiveTheReadBmpBuffer) {
  // Sides that are already powers of two must not be doubled, so no border appears and both
  // readers must give the same bytes.
  const int sides[][2] = {{512, 512}, {1, 1}, {2, 8}, {64, 1}};
  for (const auto& side : sides) {
    SCOPED_TRACE(testing::Message() << side[0] << " x " << side[1]);
    TempFile f("pow2.bmp");
    writeFile(f.path, bmpBytes(picture(side[0], side[1])));
    const Read r = readWith(false, f.path);
    const Read p = readWith(true, f.path);
    ASSERT_EQ(p.code, kBmpOk);
    EXPECT_EQ(p.width, side[0]);
    EXPECT_EQ(p.height, side[1]);
    EXPECT_EQ(p.pixels, r.pixels);
    EXPECT_EQ(p.pixels, rgbaPicture(side[0], side[1]));
  }
}

TEST(BmpPow2, NextPow2) {
  // The result is the smallest power of two not below the argument. Anything up to 1, negative
  // values included, gives 1. Above 2^30 the next power would be 2^31, which no int holds, so the
  // answer is -1 and callers must check for it.
  const int cases[][2] = {{0, 1},
                          {1, 1},
                          {2, 2},
                          {3, 4},
                          {4, 4},
                          {5, 8},
                          {-7, 1},
                          {300, 512},
                          {INT_MIN, 1},
                          {(1 << 29) + 1, 1 << 30},
                          {1 << 30, 1 << 30},
                          {(1 << 30) + 1, -1},
                          {INT_MAX, -1}};
  for (const auto& c : cases) EXPECT_EQ(nextPow2(c[0]), c[1]) << "nextPow2(" << c[0] << ")";
}

// ---------------------------------------------------------------------------------------
// Header fields: result codes and limits

// A file that does not start with "BM" is no BMP, whatever its other bytes say: a text file,
// a JPEG, and a good 24-bit header with another magic. The words name each code.
TEST(BmpHeader, FilesWithoutTheMagicAreNotBmp) {
  Bytes good = bmpHeader(picture(4, 4));
  // A 4 x 4 picture needs 4 * 12 = 48 pixel bytes, so 64 are more than enough. The swapped copy is
  // then a complete file whose only flaw is its first two bytes.
  good.resize(good.size() + 64, 0x5a);
  Bytes text(100, 'x'), jpeg(100, 0), swapped = good;
  swapped[0] = 'M', swapped[1] = 'B';
  jpeg[0] = 0xff, jpeg[1] = 0xd8, jpeg[2] = 0xff, jpeg[3] = 0xe0;
  for (const Bytes* file : {&text, &jpeg, &swapped}) {
    TempFile f("magic.bmp");
    writeFile(f.path, *file);
    for (bool pow2 : {false, true}) {
      const Read r = readWith(pow2, f.path);
      EXPECT_EQ(r.code, kBmpNotBmp) << (file == &text ? "text" : file == &jpeg ? "jpeg" : "MB");
      // A refused file must leave the caller's out-parameters as they were and hand out no buffer.
      EXPECT_TRUE(r.untouched && !r.gotBuffer);
    }
  }
  EXPECT_STREQ(bmpResultText(kBmpNotBmp), "is not a BMP file (it does not start with BM)");
  // 7 is none of the listed codes, so its text is the one for unknown numbers. A listed code that
  // gave the same text would have no wording of its own.
  for (int code : {kBmpOk, kBmpCannotOpen, kBmpCompressed, kBmpNot24Bit, kBmpUnsupported, kBmpNotBmp})
    EXPECT_STRNE(bmpResultText(code), bmpResultText(7)) << code;
}

TEST(BmpHeader, ResultCodesFollowTheHeaderFields) {
  struct Row {
    const char* name;
    int bitsPerPixel;
    uint32_t compression;
    int width, height;
    int readCode, pow2Code;
  };
  // The rows fix the order of the checks: compression, then bit depth, then sizes, so a file with
  // several faults has one definite code. The size limit is on the RGBA bytes: 23171 * 23171 * 4 =
  // 2147580964, just over INT_MAX = 2147483647. 2^30 x 1 needs 2^32 bytes, which would wrap to 0
  // in 32 bits. readBMPPow2 applies the limit to the enlarged sides, so it can refuse an empty
  // picture that readBMP accepts.
  const Row rows[] = {
      {"24-bit, compression 1", 24, 1, 4, 4, kBmpCompressed, kBmpCompressed},
      {"8-bit, compression 1: compression is judged first", 8, 1, 4, 4, kBmpCompressed, kBmpCompressed},
      {"16-bit bit fields", 16, 3, 4, 4, kBmpCompressed, kBmpCompressed},
      {"32-bit", 32, 0, 4, 4, kBmpNot24Bit, kBmpNot24Bit},
      {"8-bit", 8, 0, 4, 4, kBmpNot24Bit, kBmpNot24Bit},
      {"0-bit", 0, 0, 4, 4, kBmpNot24Bit, kBmpNot24Bit},
      {"width -1", 24, 0, -1, 4, kBmpUnsupported, kBmpUnsupported},
      {"width -1, compressed: compression still first", 24, 1, -1, 4, kBmpCompressed, kBmpCompressed},
      {"width -1, 8-bit: bit depth before sizes", 8, 0, -1, 4, kBmpNot24Bit, kBmpNot24Bit},
      {"3000000 x 2000000", 24, 0, 3000000, 2000000, kBmpUnsupported, kBmpUnsupported},
      {"2^30 x 1: 2^32 bytes", 24, 0, 1 << 30, 1, kBmpUnsupported, kBmpUnsupported},
      {"23171 x 23171: just above INT_MAX bytes", 24, 0, 23171, 23171, kBmpUnsupported, kBmpUnsupported},
      {"0 x -2^31: a height no int holds", 24, 0, 0, INT_MIN, kBmpUnsupported, kBmpUnsupported},
      {"2^30 + 1 x 0: empty, but no power of two reaches its width", 24, 0, (1 << 30) + 1, 0, kBmpOk,
       kBmpUnsupported},
      {"0 x INT_MAX: empty, but no power of two reaches its height", 24, 0, 0, INT_MAX, kBmpOk,
       kBmpUnsupported},
      {"0 x 2^29 + 1: empty, but 1 x 2^30 pixels exceed INT_MAX bytes", 24, 0, 0, (1 << 29) + 1, kBmpOk,
       kBmpUnsupported},
  };
  for (const Row& row : rows) {
    BmpLayout layout = picture(row.width, row.height);
    layout.bitsPerPixel = row.bitsPerPixel;
    layout.compression = row.compression;
    Bytes file = bmpHeader(layout);
    file.resize(file.size() + 64, 0x5a);  // some pixel bytes
    TempFile f("codes.bmp");
    writeFile(f.path, file);
    for (bool pow2 : {false, true}) {
      const Read r = readWith(pow2, f.path);
      const int expected = pow2 ? row.pow2Code : row.readCode;
      EXPECT_EQ(r.code, expected) << row.name << (pow2 ? " (readBMPPow2)" : " (readBMP)");
      if (expected != kBmpOk) {
        // The sizes must be judged before anything is stored through the out-parameters.
        EXPECT_TRUE(r.untouched) << row.name;
      } else {
        EXPECT_EQ(r.width, row.width) << row.name;
        EXPECT_EQ(r.height, row.height) << row.name;
      }
    }
  }
}

TEST(BmpHeader, RowsStartAtThePixelDataOffset) {
  struct Row {
    const char* name;
    // offsetField is the value written in the header and rowsAt the byte where the rows really
    // lie. They are separate so that a row can state a wrong offset while its pixels stay in the
    // usual place.
    uint32_t infoSize, offsetField;
    size_t rowsAt;
  };
  // 1078 is 54 plus 256 entries of 4 bytes, 138 is 14 + 124 and 122 is 14 + 108. Offsets 0 and 53
  // would point inside the 54 header bytes, so the reader has to take byte 54 instead.
  const Row rows[] = {
      {"right after the header", 40, 54, 54},
      {"after a 256-entry colour table", 40, 1078, 1078},
      {"after a 124-byte info header", 124, 138, 138},
      {"after a 108-byte info header", 108, 122, 122},
      {"at an odd offset", 40, 55, 55},
      {"offset 0 means byte 54", 40, 0, 54},
      {"offset 53 means byte 54", 40, 53, 54},
  };
  for (const Row& row : rows) {
    BmpLayout layout = picture(5, 3);
    layout.infoSize = row.infoSize;
    layout.offsetField = row.offsetField;
    layout.rowsAt = row.rowsAt;
    TempFile f("offset.bmp");
    writeFile(f.path, bmpBytes(layout));
    const Read r = readWith(false, f.path);
    EXPECT_EQ(r.code, kBmpOk) << row.name;
    EXPECT_EQ(r.pixels, rgbaPicture(5, 3)) << row.name;
    const Read p = readWith(true, f.path);
    EXPECT_EQ(p.pixels, placed(rgbaPicture(5, 3), 5, 3, 8, 4)) << row.name;
  }
}

TEST(BmpHeader, TopDownRowsGiveTheSameBottomRowFirstBuffer) {
  const int sides[][2] = {{1, 1}, {3, 2}, {5, 3}, {4, 7}, {600, 3}};
  for (const auto& side : sides) {
    SCOPED_TRACE(testing::Message() << side[0] << " x " << side[1]);
    TempFile up("bottom_up.bmp");
    TempFile down("top_down.bmp");
    writeFile(up.path, bmpBytes(picture(side[0], side[1])));
    // The negated height makes the builder store the same picture top row first. The reader must
    // turn the rows round, so both files give one buffer and one positive height.
    writeFile(down.path, bmpBytes(picture(side[0], -side[1])));
    for (bool pow2 : {false, true}) {
      const Read u = readWith(pow2, up.path);
      const Read d = readWith(pow2, down.path);
      EXPECT_EQ(d.code, kBmpOk);
      EXPECT_EQ(d.width, u.width);
      EXPECT_EQ(d.height, u.height);  // positive
      EXPECT_EQ(d.pixels, u.pixels);
    }
    EXPECT_EQ(readWith(false, down.path).pixels, rgbaPicture(side[0], side[1]));
  }
}

// ---------------------------------------------------------------------------------------
// Large pictures (the fuzz targets read none beyond 2^16 pixels)

// A whole file of the test picture (colourAt), w x |h|, h below 0 stored top row first;
// the same bytes bmpBytes() gives, built in one block.
Bytes largeFile(int w, int h) {
  // The height is widened before it is negated, because in int the negation of INT_MIN would
  // overflow.
  const size_t rows = h < 0 ? -static_cast<long long>(h) : h;
  const size_t stride = strideOf(w);
  BmpLayout layout = picture(w, h);
  Bytes b = bmpHeader(layout);
  // The new bytes are zeros and the loops write only the colours, so the pad bytes are already
  // right.
  b.resize(b.size() + rows * stride, 0);
  for (size_t i = 0; i < rows; i++) {
    unsigned char* row = &b[54 + i * stride];
    // i counts rows as stored and y counts them from the bottom of the picture. For h = -2049 the
    // first stored row, i = 0, is y = 2048, the top one.
    const int y = static_cast<int>(h < 0 ? rows - 1 - i : i);
    for (int x = 0; x < w; x++) {
      const Rgb c = colourAt(x, y);
      row[x * 3] = c.b;
      row[x * 3 + 1] = c.g;
      row[x * 3 + 2] = c.r;
    }
  }
  return b;
}

// The w x h test picture in the lower-left corner of an opaque black bufW x bufH buffer.
Bytes largeExpected(int w, int h, int bufW, int bufH) {
  // The black fill already sets alpha to 255, so the loops write only the three colours. Rows go
  // from the bottom up whatever order the file used, and h must be positive here.
  Bytes out = opaqueBlack(static_cast<size_t>(bufW) * bufH);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const Rgb c = colourAt(x, y);
      unsigned char* p = &out[(static_cast<size_t>(y) * bufW + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  return out;
}

TEST(BmpLarge, WholePicturesOfMillionsOfPixels) {
  struct Row {
    const char* name;
    bool pow2;
    int width, height;        // as stored; a height below 0 is top row first
    int bufWidth, bufHeight;  // what the reader gives
  };
  // The shapes stress different things: many tiny rows of 4 bytes, one row of 3 * 2^24 bytes, and
  // a side of 2049, which is one past a power of two and so nearly doubles to 4096.
  const Row rows[] = {
      {"readBMP, 4096 x 4096", false, 4096, 4096, 4096, 4096},
      {"readBMP, 1 x 2^24: tall and thin, a pad byte every row", false, 1, 1 << 24, 1, 1 << 24},
      {"readBMP, 2^24 x 1: one row of 48 MiB", false, 1 << 24, 1, 1 << 24, 1},
      {"readBMPPow2, 3 x 3000000 into 4 x 2^22", true, 3, 3000000, 4, 1 << 22},
      {"readBMPPow2, 2049 x 2049 stored top row first, into 4096 x 4096", true, 2049, -2049, 4096, 4096},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFile f("large.bmp");
    writeFile(f.path, largeFile(row.width, row.height));
    const Read r = readWith(row.pow2, f.path);
    ASSERT_EQ(r.code, kBmpOk);
    EXPECT_EQ(r.width, row.bufWidth);
    EXPECT_EQ(r.height, row.bufHeight);
    const int pictureRows = row.height < 0 ? -row.height : row.height;
    // The vectors are compared as a plain condition, so a mismatch reports only that they differ
    // and prints no pixel bytes.
    EXPECT_TRUE(r.pixels == largeExpected(row.width, pictureRows, row.bufWidth, row.bufHeight));
  }
}

// ---------------------------------------------------------------------------------------
// Files that end early

TEST(BmpShortFile, MissingBytesReadAsZeros) {
  // A 5 x 3 file: 54 header bytes, then three rows of 16 bytes (15 pixel bytes, 1 pad).
  for (int height : {3, -3}) {
    const Bytes full = bmpBytes(picture(5, height));
    ASSERT_EQ(full.size(), 102u);
    // Rows start at bytes 54, 70 and 86. The cuts leave no pixel byte (54), part of a pixel (55),
    // whole pixels (57, 60), a row without its pad (69), whole rows (70, 86), one byte of the next
    // row (71), and all but the last pad byte (101).
    for (long cut : {54, 55, 57, 60, 69, 70, 71, 86, 101}) {
      for (bool pow2 : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "height " << height << ", cut at " << cut << (pow2 ? ", readBMPPow2" : ", readBMP"));
        Bytes zeroed = full;
        // The reference is a file of full length with zeros from the cut on. At cut 55 only the
        // blue byte of the first stored pixel survives, so that pixel must have its blue and zeros
        // for green and red. With height -3 the missing rows are the lower ones of the picture.
        std::fill(zeroed.begin() + cut, zeroed.end(), 0);
        TempFile whole("zeroed.bmp");
        writeFile(whole.path, zeroed);
        TempFile shortFile("short.bmp");
        writeFile(shortFile.path, Bytes(full.begin(), full.begin() + cut));
        const Read expected = readWith(pow2, whole.path);
        const Read r = readWith(pow2, shortFile.path);
        EXPECT_EQ(r.code, kBmpOk);
        EXPECT_EQ(r.width, expected.width);
        EXPECT_EQ(r.height, expected.height);
        EXPECT_EQ(r.pixels, expected.pixels);
      }
    }
  }
}

TEST(BmpShortFile, NoPixelBytesGiveOpaqueBlack) {
  struct Row {
    const char* name;
    uint32_t offsetField;
  };
  const Row rows[] = {{"header only", 54}, {"offset beyond the end", 100000}};
  for (const Row& row : rows) {
    BmpLayout layout = picture(5, 3);
    layout.offsetField = row.offsetField;
    TempFile f("black.bmp");
    // For the large offset the rows are in the file, but not where the header says. The reader
    // must give black and not fall back to the rows at byte 54, which it does only for offsets
    // below 54.
    writeFile(f.path, row.offsetField == 54 ? bmpHeader(layout) : bmpBytes(layout));
    const Read r = readWith(false, f.path);
    EXPECT_EQ(r.code, kBmpOk) << row.name;
    EXPECT_EQ(r.pixels, opaqueBlack(15)) << row.name;
  }
}

TEST(BmpShortFile, NothingIsReadAfterTheEnd) {
  // 4096 x 4096 pixels declared, none stored: reading pixel by pixel or row by row from
  // the ended file would take millions or thousands of reads.
  TempFile f("declared_big.bmp");
  writeFile(f.path, bmpHeader(picture(4096, 4096)));
  for (bool pow2 : {false, true}) {
    // Reset right before the call, so that reads made earlier in the process do not count.
    stdioReads = 0;
    const Read r = readWith(pow2, f.path);
    // The lower bound gives the upper one its meaning: if the wrappers were not linked in, the
    // count would stay 0 and pass as at most 3.
    EXPECT_GE(stdioReads, 1) << "the reads are not counted";
    EXPECT_LE(stdioReads, 3) << (pow2 ? "readBMPPow2" : "readBMP");
    EXPECT_EQ(r.code, kBmpOk);
    EXPECT_EQ(r.pixels, opaqueBlack(size_t{4096} * 4096));
  }
}

// ---------------------------------------------------------------------------------------
// Writer limits and faults

TEST(BmpWrite, RefusesSizesNoFileCanHold) {
  // 40000 x 40000 needs 4.8 * 10^9 bytes of colour, more than a 32-bit size field can state, and
  // INT_MAX x 1 needs more still. A negative height is refused too: the writer does not take it as
  // top row first.
  const int sizes[][2] = {{-1, 2}, {2, -1}, {40000, 40000}, {INT_MAX, 1}};
  const unsigned char buffer[16] = {};  // never read: the sizes are refused first
  for (const auto& size : sizes) {
    TempFile f("refused.bmp");
    EXPECT_EQ(writeBMP(f.c_str(), buffer, size[0], size[1]), kBmpUnsupported) << size[0] << " x " << size[1];
    // The refusal has to come before the file is opened, or an empty file would be left behind.
    EXPECT_NE(access(f.c_str(), F_OK), 0) << "a file was created for " << size[0] << " x " << size[1];
  }
}

TEST(BmpWrite, FailedWritesGiveMinusOne) {
  const Bytes big = rgbaPicture(512, 512);
  // Opening /dev/full succeeds and every write to it fails for lack of space, which reaches the
  // error paths after a successful open.
  if (access("/dev/full", W_OK) == 0) {
    // The small file fails only when stdio flushes it at the close; the large one at a write.
    EXPECT_EQ(writeBMP("/dev/full", big.data(), 3, 2), kBmpCannotOpen);
    EXPECT_EQ(writeBMP("/dev/full", big.data(), 512, 512), kBmpCannotOpen);
  } else {
    ADD_FAILURE() << "/dev/full is missing";
  }
  // The folder is never created, so the file inside it cannot be opened at all.
  TempFile missingFolder("no_such_folder");
  EXPECT_EQ(writeBMP((missingFolder.path + "/x.bmp").c_str(), big.data(), 3, 2), kBmpCannotOpen);
}

// writeBMP in a child process whose files may not grow beyond `limit` bytes (the write
// then fails with EFBIG instead of a signal); gives writeBMP's result.
int writeUnderSizeLimit(const std::string& path, const Bytes& rgba, int width, int height, rlim_t limit) {
  // The size limit is set in a child because an unprivileged process cannot raise a lowered hard
  // limit again, and it would hamper every later test.
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit r = {limit, limit};
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
    // that writeBMP can report.
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(100);
    // An exit status holds only 0 to 255, while the result codes are 0 or below, so the sign is
    // flipped here and flipped back by the parent: -1 travels as 1. _exit skips the exit handlers
    // and stdio buffers inherited from the test process.
    _exit(-writeBMP(path.c_str(), rgba.data(), width, height));
  }
  int status = 0;
  // A failed fork, or a child ended by a signal, gives 100, and a failed setrlimit comes back as
  // -100. Neither equals a result the tests expect, so such trouble cannot pass for an answer of
  // writeBMP.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 100;
  return -WEXITSTATUS(status);
}

TEST(BmpWrite, AFailedWriteLeavesTheFileItWouldReplace) {
  // The test has a folder to itself, so names() shows any stray file the writer leaves, whatever
  // it is called.
  TempFolder folder("vorn-bmp-");
  ASSERT_FALSE(folder.path.empty());
  const std::string target = folder.file("picture.bmp");
  const Bytes small = rgbaPicture(3, 2);
  ASSERT_EQ(writeBMP(target.c_str(), small.data(), 3, 2), kBmpOk);
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so permissions
  // that were not carried over would show.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const Bytes old = readFile(target);

  // 100 x 100 needs 30 054 bytes: the write fails part-way, at 8 KiB.
  const Bytes big = rgbaPicture(100, 100);
  EXPECT_EQ(writeUnderSizeLimit(target, big, 100, 100, 8192), kBmpCannotOpen);
  EXPECT_EQ(readFile(target), old) << "the old file was changed";
  EXPECT_EQ(folder.names(), std::set<std::string>{"picture.bmp"}) << "a partial file was left behind";
  // A new file that fails leaves nothing under its name either.
  EXPECT_EQ(writeUnderSizeLimit(folder.file("new.bmp"), big, 100, 100, 8192), kBmpCannotOpen);
  EXPECT_EQ(folder.names(), std::set<std::string>{"picture.bmp"});

  // A write that succeeds replaces the file and keeps its permissions.
  EXPECT_EQ(writeUnderSizeLimit(target, big, 100, 100, 1 << 20), kBmpOk);
  const Read r = readWith(false, target);
  EXPECT_EQ(r.pixels, big);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.names(), std::set<std::string>{"picture.bmp"});
}

TEST(BmpWrite, DevicesAndLinksAreWrittenWhereTheyLead) {
  const Bytes picture = rgbaPicture(5, 4);
  EXPECT_EQ(writeBMP("/dev/null", picture.data(), 5, 4), kBmpOk);
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";

  TempFolder folder("vorn-bmp-");
  ASSERT_FALSE(folder.path.empty());
  const std::string real = folder.file("real.bmp");
  const std::string link = folder.file("link.bmp");
  const std::string dangling = folder.file("dangling.bmp");
  writeFile(real, {'o', 'l', 'd'});
  // The link targets are relative, so they are resolved from the folder that holds the links and
  // not from the current directory.
  ASSERT_EQ(symlink("real.bmp", link.c_str()), 0);
  // later.bmp does not exist yet. Writing through this link must create it, which the list of
  // names at the end confirms.
  ASSERT_EQ(symlink("later.bmp", dangling.c_str()), 0);
  for (const std::string& path : {link, dangling}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(writeBMP(path.c_str(), picture.data(), 5, 4), kBmpOk);
    // lstat looks at the link itself, where stat would follow it and always report a regular file.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(readWith(false, path).pixels, picture);
  }
  EXPECT_EQ(readWith(false, real).pixels, picture);
  EXPECT_EQ(folder.names(), (std::set<std::string>{"real.bmp", "link.bmp", "dangling.bmp", "later.bmp"}));
}

// ---------------------------------------------------------------------------------------
// Reader faults

TEST(BmpReadFaults, FilesWithoutAWholeHeaderGiveMinusOne) {
  const Bytes header = bmpHeader(picture(4, 4));
  TempFile empty("empty_file.bmp");
  writeFile(empty.path, Bytes());
  TempFile cut("53_bytes.bmp");
  writeFile(cut.path, Bytes(header.begin(), header.begin() + 53));
  TempFile missing("missing.bmp");
  // Opening a folder for reading can succeed on Linux, with the error coming only at the first
  // read, so this case may pass the open check and must be caught later.
  const std::string folder = P_tmpdir;
  for (const std::string& path : {empty.path, cut.path, missing.path, folder}) {
    for (bool pow2 : {false, true}) {
      const Read r = readWith(pow2, path);
      EXPECT_EQ(r.code, kBmpCannotOpen) << path;
      EXPECT_TRUE(r.untouched) << path;
    }
  }
  // The counterpart of the 53-byte file: with its 54th byte the header is whole, and pixels that
  // are absent do not make the read fail.
  TempFile whole("54_bytes.bmp");
  writeFile(whole.path, header);
  EXPECT_EQ(readWith(false, whole.path).code, kBmpOk);
}

TEST(BmpReadFaults, FailedAllocationGivesMinusFourAndTouchesNothing) {
#ifdef VORN_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
  struct Row {
    const char* name;
    bool pow2;
    int width, height;
  };
  // Both cases need a buffer of 16384 * 16384 * 4 = 2^30 bytes. That is below INT_MAX, so the size
  // check lets them pass and only the allocation can fail.
  const Row rows[] = {{"readBMP, 16384 x 16384 (1 GiB)", false, 16384, 16384},
                      {"readBMPPow2, 10000 x 9000 into 16384 x 16384", true, 10000, 9000}};
  TempFile small("small.bmp");
  writeFile(small.path, bmpBytes(picture(4, 4)));
  for (const Row& row : rows) {
    TempFile f("huge.bmp");
    // The header alone is enough, since missing pixels are no error. The only cause left for a
    // refusal is the buffer.
    writeFile(f.path, bmpHeader(picture(row.width, row.height)));
    // The block runs in a child process, so the address space limit ends with it. The child exits
    // with 0 only if the code, the untouched out-parameters and the small picture are all right,
    // and the line on stderr tells which one was not.
    EXPECT_EXIT(
        {
          limitAddressSpace(64 << 20);
          const Read r = readWith(row.pow2, f.path);
          const Read s = readWith(false, small.path);  // small pictures still load
          fprintf(stderr, "code %d, out-parameters untouched %d, small picture %d\n", r.code, r.untouched,
                  s.code);
          exit(r.code == kBmpUnsupported && r.untouched && s.code == kBmpOk ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << row.name;
  }
}

}  // namespace
