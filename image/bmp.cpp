// Reading and writing uncompressed 24-bit BMP files (what is accepted: bmp.h).
//
// Both readers share one decoder: readBMP is readBMPPow2 with a buffer of the file's own
// size. Pixels move in whole rows or blocks of rows, one fread or fwrite each, and are
// converted in memory.
#include "bmp.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels.h"
#include "large_buffer.h"
#include "replace_file.h"
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(VORN_NO_SIMD)
#define VORN_BMP_SHUFFLE 1
#include <immintrin.h>
#endif

namespace {

constexpr int kHeaderBytes = 54;
constexpr int kLargestPow2 = 1 << 30;
// Rows move in blocks of about this size: large enough that the per-call cost of stdio and
// of the file system vanishes (writing 4096 x 4096 pixels to ext4 in 32 KiB blocks took
// twice as long as in 1 MiB blocks), small enough to stay in the cache while converted.
constexpr size_t kBlockBytes = size_t{1024} * 1024;

uint32_t get32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
unsigned get16(const unsigned char* p) { return p[0] | p[1] << 8; }
void put32(unsigned char* p, uint32_t v) {
  p[0] = v & 0xff;
  p[1] = (v >> 8) & 0xff;
  p[2] = (v >> 16) & 0xff;
  p[3] = v >> 24;
}

// Pad bytes after a row of `width` pixels of 3 bytes, bringing it to a multiple of 4.
int padCount(long long width) { return static_cast<int>((4 - width * 3 % 4) % 4); }
long long rowStride(long long width) { return width * 3 + padCount(width); }

// The byte count of a width x height RGBA buffer, or -1 when a side or the count exceeds
// INT_MAX. Every size check of the readers goes through here before anything is allocated.
long long rgbaBytes(long long width, long long height) {
  if (width < 0 || height < 0 || width > INT_MAX || height > INT_MAX) return -1;
  if (height != 0 && width > INT_MAX / 4 / height) return -1;
  return width * height * 4;
}

// Sets `pixels` pixels to opaque black: one pixel, doubled up to a run of 1024 by copies
// of what is done, then that run copied on (from the cache) to the end.
void fillBlack(unsigned char* p, size_t pixels) {
  static const unsigned char kBlack[4] = {0, 0, 0, 255};
  if (pixels == 0) return;
  memcpy(p, kBlack, 4);
  size_t run = 1;
  for (size_t done = 1; done < pixels;) {
    const size_t n = run < pixels - done ? run : pixels - done;
    memcpy(p + done * 4, p, n * 4);
    done += n;
    if (run < 1024) run = done;
  }
}

// Pixels are converted four at a time as 32-bit words (12 stored bytes to 16 buffer bytes)
// where the byte order of words is known; elsewhere, and for the last 0 to 3 pixels of a
// row, byte by byte. Both give the same bytes.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordsLittleEndian = true;
#else
constexpr bool kWordsLittleEndian = false;
#endif

uint32_t load32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void store32(unsigned char* p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t swapBytes(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24); }

#if defined(VORN_BMP_SHUFFLE)
// The conversion's paths by the library's variant (kernels.h): the reference converts words,
// the baseline and avx2 shuffle bytes where the processor has SSSE3, avx512 permutes them
// where it has VBMI as well.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// Pixels 0 .. groups*4-1 of a row, right to left, four per step with one byte shuffle:
// 16 stored bytes are loaded (12 of them used, all within the stored row, see expandRow),
// reordered to R G B and completed with alpha 255.
__attribute__((target("ssse3"))) void expandGroupsShuffle(unsigned char* out, const unsigned char* in,
                                                          size_t groups) {
  const Bytes16 opaque = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  for (size_t g = groups; g-- > 0;) {
    Bytes16 v;
    memcpy(&v, in + g * 12, sizeof v);
    const Bytes16 rgba =
        __builtin_shufflevector(v, opaque, 2, 1, 0, 19, 5, 4, 3, 23, 8, 7, 6, 27, 11, 10, 9, 31);
    memcpy(out + g * 16, &rgba, sizeof rgba);
  }
}

// Pixels 0 .. groups*4-1 of a row, left to right, four per step with one byte shuffle:
// 16 RGBA bytes become 12 stored ones (B G R), written as a 16-byte store whose last 4
// bytes the next step overwrites (the caller keeps the last store inside the row).
__attribute__((target("ssse3"))) void packGroupsShuffle(unsigned char* out, const unsigned char* in,
                                                        size_t groups) {
  for (size_t g = 0; g < groups; g++) {
    Bytes16 v;
    memcpy(&v, in + g * 16, sizeof v);
    const Bytes16 bgr = __builtin_shufflevector(v, v, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0, 0, 0, 0);
    memcpy(out + g * 12, &bgr, sizeof bgr);
  }
}

bool haveByteShuffle() {
  static const bool have = vornkernels::processorHas(vornkernels::kByteShuffle);
  return have && imageVariant() >= vornkernels::kBaseline;
}

// Sixteen pixels a step with one byte permutation of a 64-byte register, where the
// processor has it: a 4096 x 4096 readBMP took 6 to 9% less time than with the 16-byte
// shuffles above alone (writeBMP's conversion waits on memory either way). The same bytes
// as the ways above.
#define VORN_BMP_TARGET_PERMUTE __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool haveBytePermute() {
  static const bool have = vornkernels::processorHas(vornkernels::kBytePermute);
  return have && imageVariant() == vornkernels::kAvx512;
}

// The byte indices of the permutations: stored pixel p (bytes 3p .. 3p+2, B G R) to RGBA
// pixel p (bytes 4p .. 4p+3), and back; the alpha bytes of sixteen opaque pixels. (The
// permutations are taken in their zero-masking form with every lane set, the same
// instruction: GCC 12's header of the plain form warns of an uninitialised operand.)
struct Permutations64 {
  alignas(64) unsigned char expand[64];
  alignas(64) unsigned char pack[64];
  alignas(64) unsigned char opaque[64];
};
const Permutations64& permutations64() {
  static const Permutations64 table = [] {
    Permutations64 t = {};
    for (int p = 0; p < 16; p++) {
      for (int c = 0; c < 3; c++) {
        t.expand[4 * p + c] = static_cast<unsigned char>(3 * p + 2 - c);
        t.pack[3 * p + c] = static_cast<unsigned char>(4 * p + 2 - c);
      }
      t.opaque[4 * p + 3] = 255;
    }
    return t;
  }();
  return table;
}

// Pixels 0 .. groups*16-1 of a row, right to left: 64 stored bytes are loaded (48 of
// them used, all within the stored row, see expandRow), permuted to R G B and made opaque.
VORN_BMP_TARGET_PERMUTE void expandGroupsPermute(unsigned char* out, const unsigned char* in, size_t groups) {
  const Permutations64& t = permutations64();
  const __m512i index = _mm512_load_si512(t.expand);
  const __m512i opaque = _mm512_load_si512(t.opaque);
  for (size_t g = groups; g-- > 0;) {
    const __m512i v = _mm512_loadu_si512(in + g * 48);
    _mm512_storeu_si512(out + g * 64,
                        _mm512_or_si512(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, v), opaque));
  }
}

// Pixels 0 .. groups*16-1 of a row, left to right: 64 RGBA bytes become 48 stored ones,
// written as a 64-byte store whose last 16 bytes the next step overwrites (the caller
// keeps the last store inside the row).
VORN_BMP_TARGET_PERMUTE void packGroupsPermute(unsigned char* out, const unsigned char* in, size_t groups) {
  const __m512i index = _mm512_load_si512(permutations64().pack);
  for (size_t g = 0; g < groups; g++) {
    const __m512i v = _mm512_loadu_si512(in + g * 64);
    _mm512_storeu_si512(out + g * 48, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, v));
  }
}
#endif

// Turns one stored row (blue, green, red per pixel) into an RGBA row of `bufWidth`
// pixels, the `width` picture pixels followed by opaque black. The stored row may lie in
// the memory of the RGBA rows, at the same or a lower address: working from the right end
// to the left, no write reaches a stored byte that is still to be read.
void expandRow(unsigned char* out, const unsigned char* in, size_t width, size_t bufWidth) {
  fillBlack(out + width * 4, bufWidth - width);
  size_t grouped = kWordsLittleEndian ? width / 4 * 4 : 0;
#if defined(VORN_BMP_SHUFFLE)
  // The shuffled groups stop two pixels short of the end, so that each 16-byte load stays
  // inside the stored row; the pixels after them go the word-wise and bytewise ways first.
  // The permuted groups of sixteen, from the left, stop six pixels short of the end (each
  // 64-byte load inside the stored row); the shuffled ones run between them.
  size_t shuffled = 0;
  size_t permuted = 0;
  if (haveByteShuffle() && width >= 6) {
    shuffled = (width - 2) / 4 * 4;
    grouped = shuffled + (width - shuffled) / 4 * 4;
    if (haveBytePermute() && width >= 22) permuted = (width - 6) / 16 * 16;
  }
#else
  const size_t shuffled = 0;
#endif
  for (size_t x = width; x-- > grouped;) {
    const unsigned char b = in[x * 3];
    const unsigned char g = in[x * 3 + 1];
    const unsigned char r = in[x * 3 + 2];
    out[x * 4] = r;
    out[x * 4 + 1] = g;
    out[x * 4 + 2] = b;
    out[x * 4 + 3] = 255;
  }
  for (size_t x = grouped; x > shuffled;) {
    x -= 4;
    // Three words hold B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3; each pixel is gathered
    // into one word with its red in the high byte, then swapped to R G B and made opaque.
    const uint32_t a = load32(in + x * 3);
    const uint32_t b = load32(in + x * 3 + 4);
    const uint32_t c = load32(in + x * 3 + 8);
    store32(out + x * 4, swapBytes(a << 8) | 0xff000000u);
    store32(out + x * 4 + 4, swapBytes(b << 16 | a >> 16) | 0xff000000u);
    store32(out + x * 4 + 8, swapBytes(c << 24 | b >> 8) | 0xff000000u);
    store32(out + x * 4 + 12, swapBytes(c) | 0xff000000u);
  }
#if defined(VORN_BMP_SHUFFLE)
  if (shuffled > permuted)
    expandGroupsShuffle(out + permuted * 4, in + permuted * 3, (shuffled - permuted) / 4);
  if (permuted > 0) expandGroupsPermute(out, in, permuted / 16);
#endif
}

// Turns `width` RGBA pixels into stored blue, green, red bytes; gives the end of them.
unsigned char* packRow(unsigned char* out, const unsigned char* in, size_t width) {
  const size_t grouped = kWordsLittleEndian ? width / 4 * 4 : 0;
  size_t x = 0;
#if defined(VORN_BMP_SHUFFLE)
  // The shuffled groups stop two pixels short of the end, so that each 16-byte store stays
  // inside the row's stored bytes; the word-wise and bytewise ways finish the row.
  // The permuted groups of sixteen stop six pixels short of the end, as each 64-byte store
  // must, and the shuffled ones go on from there.
  if (haveByteShuffle() && width >= 6) {
    x = (width - 2) / 4 * 4;
    const size_t permuted = haveBytePermute() && width >= 22 ? (width - 6) / 16 * 16 : 0;
    if (permuted > 0) packGroupsPermute(out, in, permuted / 16);
    packGroupsShuffle(out + permuted * 3, in + permuted * 4, (x - permuted) / 4);
    in += x * 4;
    out += x * 3;
  }
#endif
  for (; x < grouped; x += 4, in += 16, out += 12) {
    // Swapped and shifted, a pixel word holds B G R in its low three bytes.
    const uint32_t q0 = swapBytes(load32(in)) >> 8;
    const uint32_t q1 = swapBytes(load32(in + 4)) >> 8;
    const uint32_t q2 = swapBytes(load32(in + 8)) >> 8;
    const uint32_t q3 = swapBytes(load32(in + 12)) >> 8;
    store32(out, q0 | q1 << 24);
    store32(out + 4, q1 >> 8 | q2 << 16);
    store32(out + 8, q2 >> 16 | q3 << 8);
  }
  for (; x < width; x++, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
  return out;
}

// Reads `filename` into a buffer of the file's size, or with `pow2` of the next powers
// of two.
int readPicture(const char* filename, bool pow2, unsigned char** buffer, int* width, int* height) {
  FILE* f = fopen(filename, "rb");
  if (f == nullptr) return kBmpCannotOpen;
  unsigned char header[kHeaderBytes];
  if (fread(header, 1, kHeaderBytes, f) != kHeaderBytes) {
    fclose(f);
    return kBmpCannotOpen;
  }
  if (header[0] != 'B' || header[1] != 'M') {
    fclose(f);
    return kBmpNotBmp;
  }
  if (get32(header + 30) != 0) {
    fclose(f);
    return kBmpCompressed;
  }
  if (get16(header + 28) != 24) {
    fclose(f);
    return kBmpNot24Bit;
  }
  const long long fileWidth = static_cast<int32_t>(get32(header + 18));
  const long long storedHeight = static_cast<int32_t>(get32(header + 22));
  const bool topDown = storedHeight < 0;
  const long long fileHeight = topDown ? -storedHeight : storedHeight;
  long long bufWidth = fileWidth;
  long long bufHeight = fileHeight;
  if (pow2 && fileWidth >= 0 && fileWidth <= INT_MAX && fileHeight <= INT_MAX) {
    bufWidth = nextPow2(static_cast<int>(fileWidth));
    bufHeight = nextPow2(static_cast<int>(fileHeight));
  }
  const long long bytes = fileWidth < 0 || fileHeight > INT_MAX ? -1 : rgbaBytes(bufWidth, bufHeight);
  unsigned char* pixels = bytes < 0 ? nullptr : static_cast<unsigned char*>(malloc(bytes > 0 ? bytes : 1));
  if (pixels == nullptr) {
    fclose(f);
    return kBmpUnsupported;
  }
  adviseHugePages(pixels, static_cast<size_t>(bytes));

  const uint32_t dataOffset = get32(header + 10);
  bool ended = dataOffset > kHeaderBytes && fseek(f, static_cast<long>(dataOffset), SEEK_SET) != 0;
  const size_t w = fileWidth;
  const size_t rows = fileHeight;
  const size_t outStride = bufWidth * 4;
  const size_t inStride = rowStride(fileWidth);
  // A stored row (3 bytes a pixel and at most 3 pad bytes) is never longer than its RGBA
  // row, so stored rows are read straight into the buffer rows they become and expanded
  // there, the last row of a block first. Bottom-up files move a block of rows per read; a
  // top-down file one row per read, filling the buffer from its top.
  size_t rowsPerRead = 1;
  if (!topDown && w > 0 && outStride < kBlockBytes) rowsPerRead = kBlockBytes / outStride;
  for (size_t done = 0; w > 0 && done < rows;) {
    const size_t n = rowsPerRead < rows - done ? rowsPerRead : rows - done;
    unsigned char* block = pixels + (topDown ? rows - 1 - done : done) * outStride;
    if (ended) {
      fillBlack(block, n * bufWidth);
    } else {
      const size_t want = n * inStride;
      const size_t got = fread(block, 1, want, f);
      if (got < want) {
        memset(block + got, 0, want - got);
        ended = true;
      }
      for (size_t i = n; i-- > 0;) expandRow(block + i * outStride, block + i * inStride, w, bufWidth);
    }
    done += n;
  }
  fclose(f);
  const size_t pictureRows = w > 0 ? rows : 0;
  fillBlack(pixels + pictureRows * outStride, (bufHeight - pictureRows) * bufWidth);

  *buffer = pixels;
  *width = static_cast<int>(bufWidth);
  *height = static_cast<int>(bufHeight);
  return kBmpOk;
}

}  // namespace

int readBMP(const char* filename, unsigned char** buffer, int* width, int* height) {
  return readPicture(filename, false, buffer, width, height);
}

int readBMPPow2(const char* filename, unsigned char** buffer, int* width, int* height) {
  return readPicture(filename, true, buffer, width, height);
}

int writeBMP(const char* filename, const unsigned char* buffer, int width, int height) {
  if (width < 0 || height < 0) return kBmpUnsupported;
  const size_t stride = rowStride(width);
  const unsigned long long dataBytes = static_cast<unsigned long long>(height) * stride;
  if (dataBytes > UINT32_MAX - kHeaderBytes) return kBmpUnsupported;
  // Rows are converted into a block of whole rows, then written with one fwrite. The block
  // is never requested with 0 bytes, for which malloc may give null.
  size_t rowsPerWrite = stride > 0 && stride < kBlockBytes ? kBlockBytes / stride : 1;
  if (rowsPerWrite > static_cast<size_t>(height)) rowsPerWrite = height;
  unsigned char* block = static_cast<unsigned char*>(malloc(rowsPerWrite * stride + 1));
  if (block == nullptr) return kBmpUnsupported;
  ReplacingFile out;
  if (!openReplacing(&out, filename)) {
    free(block);
    return kBmpCannotOpen;
  }
  FILE* f = out.file;
  reserveReplacing(&out, kHeaderBytes + dataBytes);

  unsigned char header[kHeaderBytes] = {'B', 'M'};
  put32(header + 2, static_cast<uint32_t>(kHeaderBytes + dataBytes));
  put32(header + 10, kHeaderBytes);
  put32(header + 14, 40);
  put32(header + 18, width);
  put32(header + 22, height);
  header[26] = 1;   // planes
  header[28] = 24;  // bits per pixel
  put32(header + 34, static_cast<uint32_t>(dataBytes));
  put32(header + 38, 1);  // pixels per metre, across
  put32(header + 42, 1);  // and up
  bool ok = fwrite(header, 1, kHeaderBytes, f) == kHeaderBytes;

  const size_t w = width;
  const int pad = padCount(width);
  const unsigned char* in = buffer;
  for (size_t done = 0; ok && w > 0 && done < static_cast<size_t>(height);) {
    const size_t n = rowsPerWrite < height - done ? rowsPerWrite : height - done;
    unsigned char* out = block;
    for (size_t i = 0; i < n; i++, in += w * 4) {
      out = packRow(out, in, w);
      for (int k = 0; k < pad; k++) *out++ = 0;
    }
    ok = fwrite(block, 1, n * stride, f) == n * stride;
    done += n;
  }
  free(block);
  return closeReplacing(&out, ok) ? kBmpOk : kBmpCannotOpen;
}

int nextPow2(int n) {
  if (n > kLargestPow2) return -1;
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

const char* bmpResultText(int code) {
  switch (code) {
    case kBmpOk:
      return "was read or written";
    case kBmpCannotOpen:
      return "cannot be opened, read or written";
    case kBmpCompressed:
      return "is compressed (only uncompressed BMP files are read)";
    case kBmpNot24Bit:
      return "is not 24 bits per pixel (the only depth read)";
    case kBmpUnsupported:
      return "is too large, has a negative width, or needs more memory than there is";
    case kBmpNotBmp:
      return "is not a BMP file (it does not start with BM)";
    default:
      return "failed (unknown result code)";
  }
}
