// Fuzz target: loadPicture on any bytes, every format the loader reads. A failure must
// touch nothing and give one bounded line of reason; a success a picture within the
// limits, opaque everywhere. A PNG is loaded once more with its checksums mended (every
// chunk's CRC-32 and, where its image data unpacks, the Adler-32): the fuzzer rarely makes
// them right itself, and a file that passes them must not be refused later for damage
// they would have caught (its image data failing to unpack in stb_image).
#include <stb/stb_image.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp_fuzz_support.h"
#include "fuzz_support.h"
#include "picture.h"

namespace {

// As in the BMP targets, a picture of more than kFuzzPixels is not decoded while fuzzing:
// it takes the time (and memory beyond the fuzzer's limits) without reaching new code.
// The sizes come from a BMP's header (the loader decodes run-length encoded ones itself)
// and from stb_image's size query; what neither can size is refused before any large
// allocation.
bool tooLargeToFuzz(const uint8_t* data, size_t size) {
  long long w = 0, h = 0;
  if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
    const bool os2 = le32(data + 14) == 12;
    w = os2 ? data[18] | data[19] << 8 : static_cast<int32_t>(le32(data + 18));
    h = os2 ? data[20] | data[21] << 8 : static_cast<int32_t>(le32(data + 22));
  }
  int sw = 0, sh = 0, channels = 0;
  if (size <= INT_MAX && stbi_info_from_memory(data, static_cast<int>(size), &sw, &sh, &channels) != 0) {
    w = w > sw ? w : sw;
    h = h > sh ? h : sh;
  }
  return std::llabs(w) * std::llabs(h) > kFuzzPixels;
}

uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
void putBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The PNG with its checksums mended, in *mended; false when the input is no PNG, its chunks
// do not fit the file, its image data does not unpack (nothing to mend the Adler-32 to), or
// it is an Apple CgBI file, whose image data has no Adler-32.
FUZZ_NO_COVERAGE bool mendChecksums(const uint8_t* data, size_t size, std::vector<uint8_t>* mended) {
  if (size < 8 || memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  mended->assign(data, data + size);
  uint8_t* d = mended->data();
  std::vector<size_t> idat;  // the IDAT chunks' data offsets
  std::vector<uint8_t> stream;
  size_t at = 8;
  for (;;) {
    if (size - at < 12 || be32(d + at) > size - at - 12) return false;
    const size_t length = be32(d + at);
    if (memcmp(d + at + 4, "CgBI", 4) == 0) return false;
    if (memcmp(d + at + 4, "IDAT", 4) == 0) {
      idat.push_back(at);
      stream.insert(stream.end(), d + at + 8, d + at + 8 + length);
    }
    const bool end = memcmp(d + at + 4, "IEND", 4) == 0;
    at += 12 + length;
    if (end) break;
  }
  // The deflate data after zlib's 2-byte header, unpacked to find where it ends and what its
  // Adler-32 must be.
  if (stream.size() < 2) return false;
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = stream.data() + 2;
  z.avail_in = static_cast<uInt>(stream.size() - 2);
  uLong adler = adler32(0, nullptr, 0);
  uint8_t out[1 << 14];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = out;
    z.avail_out = sizeof out;
    status = inflate(&z, Z_NO_FLUSH);
    adler = adler32(adler, out, static_cast<uInt>(sizeof out - z.avail_out));
  }
  const size_t checkAt = 2 + z.total_in;
  inflateEnd(&z);
  if (status != Z_STREAM_END || checkAt + 4 > stream.size()) return false;
  putBe32(stream.data() + checkAt, static_cast<uint32_t>(adler));
  size_t taken = 0;
  for (size_t chunk : idat) {
    const size_t length = be32(d + chunk);
    memcpy(d + chunk + 8, stream.data() + taken, length);
    taken += length;
  }
  for (at = 8; at < size && size - at >= 12;) {
    const size_t length = be32(d + at);
    putBe32(d + at + 8 + length, static_cast<uint32_t>(crc32(0, d + at + 4, static_cast<uInt>(length + 4))));
    const bool end = memcmp(d + at + 4, "IEND", 4) == 0;
    at += 12 + length;
    if (end) break;
  }
  return true;
}

// What stb_image says when a zlib stream does not unpack: none of it may reach a PNG whose
// Adler-32 matched, since stb_image then only copies stored blocks that zlib checked.
const char* const kUnpackFailures[] = {"bad zlib header", "no preset dict",     "bad compression",
                                       "bad codelengths", "bad huffman code",   "bad dist",
                                       "unexpected end",  "zlib corrupt",       "read past buffer",
                                       "bad sizes",       "output buffer limit"};

// Loads the mended PNG: it may be refused, but not for damage its checksums tell.
FUZZ_NO_COVERAGE void loadMended(const std::vector<uint8_t>& mended) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  char reason[512];
  const int code =
      loadPicture(inputFile(mended.data(), mended.size()), &pixels, &width, &height, reason, sizeof reason);
  if (code == kPictureOk) {
    free(pixels);
    return;
  }
  FUZZ_CHECK(strstr(reason, "fails its checksum") == nullptr);
  for (const char* failure : kUnpackFailures) FUZZ_CHECK(strstr(reason, failure) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tooLargeToFuzz(data, size)) return 0;
  std::vector<uint8_t> mended;
  if (mendChecksums(data, size, &mended)) loadMended(mended);
  unsigned char sentinel = 0;
  unsigned char* pixels = &sentinel;
  int width = -7, height = -9;
  char reason[64];
  memset(reason, 'x', sizeof reason);
  const int code = loadPicture(inputFile(data, size), &pixels, &width, &height, reason, sizeof reason - 8);
  if (code != kPictureOk) {
    FUZZ_CHECK(code >= kPictureCannotOpen && code <= kPictureNoMemory);
    FUZZ_CHECK(pixels == &sentinel && width == -7 && height == -9);
    FUZZ_CHECK(reason[0] != '\0' && strlen(reason) < sizeof reason - 8 && strchr(reason, '\n') == nullptr);
    FUZZ_CHECK(reason[sizeof reason - 8] == 'x');
    return 0;
  }
  FUZZ_CHECK(pixels != nullptr && pixels != &sentinel);
  FUZZ_CHECK(width >= 1 && height >= 1 && static_cast<long long>(width) * height <= kFuzzPixels);
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; i++) FUZZ_CHECK(pixels[i * 4 + 3] == 255);
  free(pixels);
  return 0;
}
