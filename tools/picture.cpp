// Reading pictures of the common formats (what is read and refused: picture.h).
//
// The file is read whole into memory and its kind found from its first bytes. Sizes are
// checked from the header before anything the size of the picture is allocated. Run-length
// encoded BMPs are decoded here; every other picture goes to stb_image, whose top-down
// buffer is then turned bottom row first and made opaque.
#include "picture.h"

// 1: the formats of stb_image and stb_image_write, with zlib; 0 (set by the build where
// they are absent): BMP and PNM only.
#ifndef VORN_PICTURE_STB
#define VORN_PICTURE_STB 1
#endif

#include <sys/stat.h>
#if VORN_PICTURE_STB
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <zlib.h>
#endif

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bmp.h"
#include "replace_file.h"

namespace {

#if VORN_PICTURE_STB
const char kFormats[] = "PNG, JPEG, GIF, TGA, PNM or BMP";
#else
const char kFormats[] = "BMP or PNM; this build has no stb_image for PNG, JPEG, GIF or TGA";
#endif

// The outcome of one step: a result code, and the reason written when it is not 0.
struct Failure {
  int code;
  char* reason;
  size_t reasonSize;
};

int fail(Failure* f, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
int fail(Failure* f, int code, const char* format, ...) {
  if (f->reason != nullptr && f->reasonSize > 0) {
    va_list args;
    va_start(args, format);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start on the line above sets args
    vsnprintf(f->reason, f->reasonSize, format, args);
    va_end(args);
  }
  f->code = code;
  return code;
}

uint32_t get32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
unsigned get16(const unsigned char* p) { return p[0] | p[1] << 8; }

bool startsWith(const unsigned char* data, size_t size, const char* magic, size_t n) {
  return size >= n && memcmp(data, magic, n) == 0;
}

// The format a file's first bytes name, or null. TGA has no mark of its own: a file
// stb_image takes for one without a name here is called a TGA.
const char* formatName(const unsigned char* d, size_t n) {
  if (startsWith(d, n, "\x89PNG\r\n\x1a\n", 8)) return "PNG";
  if (startsWith(d, n, "\xff\xd8\xff", 3)) return "JPEG";
  if (startsWith(d, n, "GIF87a", 6) || startsWith(d, n, "GIF89a", 6)) return "GIF";
  if (startsWith(d, n, "BM", 2)) return "BMP";
  if (n >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7') return "PNM";
  return nullptr;
}

// Reads the whole file into a new malloc'ed block.
int readFile(const char* path, unsigned char** data, size_t* size, Failure* f) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
    return fail(f, kPictureCannotOpen, "is a folder, not a file");
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return fail(f, kPictureCannotOpen, "cannot be opened: %s", strerror(errno));
  size_t capacity = 1 << 16;
  size_t used = 0;
  unsigned char* block = static_cast<unsigned char*>(malloc(capacity));
  for (;;) {
    if (block == nullptr) {
      fclose(file);
      return fail(f, kPictureNoMemory, "cannot be read: no memory for the file");
    }
    used += fread(block + used, 1, capacity - used, file);
    if (used < capacity) break;
    // The block grows to one byte beyond the limit at most: filling that is too much.
    const size_t most = static_cast<size_t>(kPictureMaxFileBytes) + 1;
    if (capacity == most) {
      free(block);
      fclose(file);
      return fail(f, kPictureTooLarge, "is too large: more than %lld bytes", kPictureMaxFileBytes);
    }
    capacity = capacity * 2 < most ? capacity * 2 : most;
    unsigned char* grown = static_cast<unsigned char*>(realloc(block, capacity));
    if (grown == nullptr) free(block);
    block = grown;
  }
  const bool failed = ferror(file) != 0;
  const int error = errno;
  fclose(file);
  if (failed) {
    free(block);
    return fail(f, kPictureCannotOpen, "cannot be read: %s", strerror(error));
  }
  *data = block;
  *size = used;
  return kPictureOk;
}

int checkSize(long long width, long long height, Failure* f) {
  if (width <= 0 || height <= 0)
    return fail(f, kPictureDamaged, "has no pixels (%lld x %lld)", width, height);
  if (width > kPictureMaxPixels || height > kPictureMaxPixels || width * height > kPictureMaxPixels)
    return fail(f, kPictureTooLarge, "is too large: %lld x %lld pixels, more than the %lld read", width,
                height, kPictureMaxPixels);
  return kPictureOk;
}

// ---- BMP: the checks stb_image leaves out, and the run-length encoded kinds.

// What the BMP header says, for the checks below.
struct BmpHeader {
  uint32_t dataOffset;
  uint32_t infoSize;
  long long width;
  long long height;  // below 0 for rows stored top row first
  unsigned bitsPerPixel;
  uint32_t compression;
};

int readBmpHeader(const unsigned char* d, size_t n, BmpHeader* h, Failure* f) {
  if (n < 18) return fail(f, kPictureDamaged, "is a cut-off BMP: it ends inside its header");
  h->dataOffset = get32(d + 10);
  h->infoSize = get32(d + 14);
  if (h->infoSize < 12 || n < 14 + static_cast<size_t>(h->infoSize > 40 ? 40 : h->infoSize))
    return fail(f, kPictureDamaged, "is a damaged BMP: its info header is cut off or too short");
  if (h->infoSize == 12) {  // the OS/2 header: 16-bit sizes, no compression
    h->width = get16(d + 18);
    h->height = get16(d + 20);
    h->bitsPerPixel = get16(d + 24);
    h->compression = 0;
  } else {
    h->width = static_cast<int32_t>(get32(d + 18));
    h->height = static_cast<int32_t>(get32(d + 22));
    h->bitsPerPixel = get16(d + 28);
    h->compression = h->infoSize >= 20 ? get32(d + 30) : 0;
  }
  return kPictureOk;
}

// A run-length encoded BMP (RLE8 or RLE4) into a new bottom-up RGBA buffer. Pixels the
// runs skip (by an end of line or a move) stay transparent.
int decodeRle(const unsigned char* d, size_t n, const BmpHeader& h, unsigned char** out, Failure* f) {
  const bool rle8 = h.compression == 1;
  if (h.bitsPerPixel != (rle8 ? 8u : 4u))
    return fail(f, kPictureDamaged, "is a damaged BMP: %s compression with %u bits per pixel",
                rle8 ? "RLE8" : "RLE4", h.bitsPerPixel);
  if (h.height < 0)
    return fail(f, kPictureDamaged, "is a damaged BMP: run-length encoded but stored top row first");
  if (checkSize(h.width, h.height, f) != kPictureOk) return f->code;
  const size_t paletteAt = 14 + static_cast<size_t>(h.infoSize);
  const size_t entries = rle8 ? 256 : 16;
  const uint32_t used = get32(d + 46);
  size_t colours = used > 0 && used < entries ? used : entries;
  if (h.dataOffset <= paletteAt || h.dataOffset > n)
    return fail(f, kPictureDamaged, "is a damaged BMP: its pixel data offset %u lies outside the file",
                h.dataOffset);
  if (colours > (h.dataOffset - paletteAt) / 4) colours = (h.dataOffset - paletteAt) / 4;

  const size_t w = h.width;
  const size_t rows = h.height;
  unsigned char* rgba = static_cast<unsigned char*>(calloc(w * rows, 4));
  if (rgba == nullptr)
    return fail(f, kPictureNoMemory, "cannot be read: no memory for %zu x %zu pixels", w, rows);
  size_t x = 0;
  size_t y = 0;
  auto put = [&](size_t index) {
    if (x < w && y < rows) {
      unsigned char* p = rgba + (y * w + x) * 4;
      if (index < colours) {
        const unsigned char* c = d + paletteAt + static_cast<size_t>(index) * 4;
        p[0] = c[2];
        p[1] = c[1];
        p[2] = c[0];
      } else {
        p[0] = p[1] = p[2] = 0;  // an index beyond the colour table: black
      }
      p[3] = 255;
    }
    x++;
  };
  // Every step consumes at least two bytes, so the loop ends with the data.
  size_t at = h.dataOffset;
  bool cut = false;
  while (y < rows) {
    if (at + 2 > n) {
      cut = true;
      break;
    }
    const unsigned count = d[at];
    const unsigned value = d[at + 1];
    at += 2;
    if (count > 0) {  // a run of one index (RLE8) or of two alternating ones (RLE4)
      for (unsigned k = 0; k < count && x < w; k++)
        put(rle8 ? value : (k % 2 == 0 ? value >> 4 : value & 15));
    } else if (value == 0) {  // end of line
      x = 0;
      y++;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // move right and up
      if (at + 2 > n) {
        cut = true;
        break;
      }
      x += d[at];
      y += d[at + 1];
      at += 2;
    } else {  // `value` indices as they are, padded to an even byte count
      const size_t bytes = rle8 ? value : (value + 1) / 2;
      if (at + bytes > n) {
        cut = true;
        break;
      }
      for (unsigned k = 0; k < value; k++)
        put(rle8 ? d[at + k] : (k % 2 == 0 ? d[at + k / 2] >> 4 : d[at + k / 2] & 15));
      at += bytes + bytes % 2;
    }
  }
  if (cut) {
    free(rgba);
    return fail(f, kPictureDamaged, "is a cut-off BMP: its run-length data ends before the picture does");
  }
  *out = rgba;
  return kPictureOk;
}

// Checks a BMP that stb_image is to decode: compressions it does not read, and files that
// end before their pixel rows do (stb_image would read zeros for the missing bytes).
int checkBmp(const BmpHeader& h, size_t n, Failure* f) {
  // The OS/2 headers of 16 and 64 bytes use 4 for their own 24-bit run-length encoding.
  const bool windows = h.infoSize == 40 || h.infoSize == 52 || h.infoSize == 56 || h.infoSize >= 108;
  if (windows && (h.compression == 4 || h.compression == 5))
    return fail(f, kPictureDamaged, "is a BMP that holds a %s picture, which is not read",
                h.compression == 4 ? "JPEG" : "PNG");
  if (h.compression != 0 && h.compression != 3 && h.compression != 6)
    return fail(f, kPictureDamaged, "is a BMP of an unknown compression (%u)", h.compression);
  if (h.bitsPerPixel == 0 || h.bitsPerPixel > 32)
    return fail(f, kPictureDamaged, "is a damaged BMP: %u bits per pixel", h.bitsPerPixel);
  if (h.width < 0) return fail(f, kPictureDamaged, "is a damaged BMP: its width is below 0 (%lld)", h.width);
  const long long rows = h.height < 0 ? -h.height : h.height;
  if (checkSize(h.width, rows, f) != kPictureOk) return f->code;
  const long long stride = (h.width * h.bitsPerPixel + 31) / 32 * 4;
  const long long need = static_cast<long long>(h.dataOffset) + rows * stride;
  if (static_cast<long long>(n) < need)
    return fail(f, kPictureDamaged, "is a cut-off BMP: %zu bytes where its pixel rows need %lld", n, need);
  return kPictureOk;
}

#if VORN_PICTURE_STB
// stb_image expects the pixels of a BMP of 16 bits or more right after the header and its
// bit masks; such files may carry a colour table (which they do not use) or a gap there.
// For those the file is copied without the gap and with the offset field mended; *copy
// is null when the file can go as it is.
int closeGap(const unsigned char* d, size_t n, const BmpHeader& h, unsigned char** copy, size_t* size,
             Failure* f) {
  *copy = nullptr;
  if (h.bitsPerPixel < 16 && !(h.infoSize == 12 && h.bitsPerPixel >= 24)) return kPictureOk;
  size_t masks = 0;
  if (h.infoSize == 40 && h.compression == 3) masks = 12;
  if (h.infoSize == 40 && h.compression == 6) masks = 16;
  const size_t start = 14 + static_cast<size_t>(h.infoSize) + masks;
  if (h.dataOffset <= start || h.dataOffset > n) return kPictureOk;  // no gap, or stb_image judges it
  const size_t bytes = n - (h.dataOffset - start);
  unsigned char* c = static_cast<unsigned char*>(malloc(bytes));
  if (c == nullptr) return fail(f, kPictureNoMemory, "cannot be read: no memory for the file");
  memcpy(c, d, start);
  memcpy(c + start, d + h.dataOffset, n - h.dataOffset);
  c[10] = start & 0xff;
  c[11] = (start >> 8) & 0xff;
  c[12] = (start >> 16) & 0xff;
  c[13] = 0;
  *copy = c;
  *size = bytes;
  return kPictureOk;
}

// stb_image takes a palette BMP's colours from the bytes between its header and its pixels (4
// bytes a colour; 3 under the OS/2 header, of which it counts four colours fewer than there
// are), and a pixel whose index lies past them took whatever its stack held, so the picture
// changed from run to run. Such a file (1, 4 or 8 bits, fewer colours than its depth can name)
// goes with its palette filled up to every index, the missing colours black; *copy is null when
// the file can go as it is, or stb_image refuses it as before (no colour at all: "invalid").
int padPalette(const unsigned char* d, size_t n, const BmpHeader& h, unsigned char** copy, size_t* size,
               Failure* f) {
  *copy = nullptr;
  if ((h.bitsPerPixel != 1 && h.bitsPerPixel != 4 && h.bitsPerPixel != 8) || h.compression != 0)
    return kPictureOk;
  const bool os2 = h.infoSize == 12;
  const size_t entry = os2 ? 3 : 4;
  const size_t headerEnd = 14 + static_cast<size_t>(h.infoSize);
  if (h.dataOffset < headerEnd || h.dataOffset > n) return kPictureOk;
  const size_t need = size_t{1} << h.bitsPerPixel;
  const size_t have = (h.dataOffset - headerEnd) / entry;
  const long long counted =
      os2 ? (static_cast<long long>(h.dataOffset) - 38) / 3 : static_cast<long long>(have);
  if (counted == 0 || counted >= static_cast<long long>(need)) return kPictureOk;
  // The header, every colour (the OS/2 header's followed by the 12 bytes stb_image skips
  // there), then the pixels.
  const size_t start = headerEnd + need * entry + (os2 ? 12 : 0);
  const size_t bytes = start + (n - h.dataOffset);
  unsigned char* c = static_cast<unsigned char*>(calloc(bytes, 1));
  if (c == nullptr) return fail(f, kPictureNoMemory, "cannot be read: no memory for the file");
  memcpy(c, d, headerEnd);
  memcpy(c + headerEnd, d + headerEnd, (have < need ? have : need) * entry);
  memcpy(c + start, d + h.dataOffset, n - h.dataOffset);
  for (int k = 0; k < 4; k++) c[10 + k] = static_cast<unsigned char>(start >> (8 * k));
  *copy = c;
  *size = bytes;
  return kPictureOk;
}

// ---- The other formats: the cut-off checks stb_image leaves out.

// Checks a JPEG by walking its segments: each marker segment by its length, each scan's
// compressed data to the first marker that is neither a restart mark nor a stuffed 0xff 00.
// A file cut inside its segments or pixels never reaches its end marker; bytes after the
// end marker (a thumbnail, a video some cameras append) are not looked at, so they may hold
// anything. A scan must find the Huffman tables it names defined before it: stb_image
// decodes with whatever memory holds otherwise (and its assertions may end the program).
int checkJpeg(const unsigned char* d, size_t n, Failure* f) {
  bool defined[2][4] = {};  // [class: 0 DC, 1 AC][table]
  size_t at = 2;            // after the start marker
  for (;;) {
    while (at < n && d[at] != 0xff) at++;  // bytes that belong to no segment are passed over
    while (at < n && d[at] == 0xff) at++;  // fill bytes before a marker
    if (at >= n) break;
    const unsigned marker = d[at++];
    if (marker == 0xd9) return kPictureOk;
    if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01 || marker == 0x00) continue;  // no length
    if (n - at < 2) break;
    const size_t length = static_cast<size_t>(d[at]) << 8 | d[at + 1];
    if (length < 2 || length > n - at) break;
    const unsigned char* s = d + at + 2;
    const size_t bytes = length - 2;
    at += length;
    if (marker == 0xc4) {  // Huffman tables: class and number, 16 counts, the symbols
      for (size_t p = 0; p + 17 <= bytes;) {
        size_t symbols = 0;
        for (int k = 1; k <= 16; k++) symbols += s[p + k];
        if ((s[p] >> 4) < 2 && (s[p] & 15) < 4) defined[s[p] >> 4][s[p] & 15] = true;
        p += 17 + symbols;
      }
    }
    if (marker != 0xda) continue;
    if (bytes >= 1 && bytes >= 1 + 2 * static_cast<size_t>(s[0]) + 3) {
      const unsigned components = s[0];
      const unsigned first = s[1 + 2 * components];
      const unsigned last = s[2 + 2 * components];
      const unsigned refines = s[3 + 2 * components] >> 4;
      for (unsigned c = 0; c < components; c++) {
        const unsigned dc = s[2 + 2 * c] >> 4;
        const unsigned ac = s[2 + 2 * c] & 15;
        if ((first == 0 && refines == 0 && (dc > 3 || !defined[0][dc])) ||
            (last > 0 && (ac > 3 || !defined[1][ac])))
          return fail(f, kPictureDamaged,
                      "is a damaged JPEG file: a scan uses a Huffman table it does not define");
      }
    }
    // The scan's compressed data.
    for (;;) {
      if (n - at < 2) return fail(f, kPictureDamaged, "is a cut-off JPEG file: it ends before its end mark");
      if (d[at] == 0xff && d[at + 1] != 0 && !(d[at + 1] >= 0xd0 && d[at + 1] <= 0xd7) && d[at + 1] != 0xff)
        break;
      at += d[at] == 0xff && d[at + 1] != 0xff ? 2 : 1;
    }
  }
  return fail(f, kPictureDamaged, "is a cut-off JPEG file: it ends before its end mark");
}

// A GIF ends with its trailer byte, 0x3b (some writers pad the file with zeros after it).
bool gifComplete(const unsigned char* d, size_t n) {
  while (n > 0 && d[n - 1] == 0) n--;
  return n > 0 && d[n - 1] == 0x3b;
}

// Whether a GIF's first frame codes all of its pixels: its LZW codes are walked (only the
// length of each table entry is kept, not the pixels) and the pixels they give counted.
// A frame whose data ends early, which stb_image would fill with transparency, gives
// false; a structure or a code stb_image refuses gives true, to leave it to stb_image.
bool gifFirstFrameComplete(const unsigned char* d, size_t n) {
  if (n < 13) return true;
  size_t at = 13;
  if (d[10] & 0x80) at += 3 * (size_t{2} << (d[10] & 7));  // the global colour table
  while (at < n && d[at] == 0x21) {                        // extensions before the frame
    at += 2;
    while (at < n && d[at] != 0) at += 1 + static_cast<size_t>(d[at]);
    at++;
  }
  if (at >= n || d[at] != 0x2c || n - at < 11) return true;
  const size_t pixels = static_cast<size_t>(get16(d + at + 5)) * get16(d + at + 7);
  const unsigned flags = d[at + 9];
  at += 10;
  if (flags & 0x80) at += 3 * (size_t{2} << (flags & 7));  // the frame's colour table
  if (at >= n) return false;
  const unsigned minimum = d[at++];
  if (minimum < 1 || minimum > 11) return true;
  const unsigned clear = 1u << minimum;
  static thread_local unsigned short length[4096];
  for (unsigned c = 0; c < clear; c++) length[c] = 1;
  unsigned size = minimum + 1;
  unsigned next = clear + 2;
  int previous = -1;
  size_t count = 0;
  uint32_t bits = 0;
  unsigned held = 0;
  size_t block = 0;  // bytes left in the current sub-block
  while (count < pixels) {
    while (held < size) {
      if (block == 0) {
        if (at >= n || d[at] == 0) return false;  // the data ends before the pixels do
        block = d[at++];
      }
      if (at >= n) return false;
      bits |= static_cast<uint32_t>(d[at++]) << held;
      held += 8;
      block--;
    }
    const unsigned code = bits & ((1u << size) - 1);
    bits >>= size;
    held -= size;
    if (code == clear) {
      size = minimum + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == clear + 1) return false;  // the end code, before the last pixel
    if (previous < 0) {
      if (code >= clear) return true;
      count += 1;
    } else {
      if (code > next || (code == next && next >= 4096)) return true;
      const unsigned added = length[previous] + 1u;
      count += code == next ? added : length[code];
      if (next < 4096) {
        length[next++] = static_cast<unsigned short>(added > 4096 ? 4096 : added);
        if (next == (1u << size) && size < 12) size++;
      }
    }
    previous = static_cast<int>(code);
  }
  return true;
}

// Whether a file stb_image takes for a TGA holds every pixel its header declares: the raw
// kinds by their size, the run-length encoded ones by walking their packets. Other files
// (stb_image reads a few formats without a mark of their own) give true.
bool tgaComplete(const unsigned char* d, size_t n) {
  if (n < 18 || d[1] > 1) return true;
  const unsigned kind = d[2];
  const bool rle = kind == 9 || kind == 10 || kind == 11;
  if (!rle && kind != 1 && kind != 2 && kind != 3) return true;
  const size_t entryBytes = (d[7] + 7u) / 8;
  size_t at = 18 + static_cast<size_t>(d[0]) + (d[1] == 1 ? get16(d + 5) * entryBytes : 0);
  const size_t pixels = static_cast<size_t>(get16(d + 12)) * get16(d + 14);
  const size_t bytes = (d[16] + 7u) / 8;
  if (bytes == 0 || at > n) return at <= n;
  if (!rle) return (n - at) / bytes >= pixels;
  for (size_t done = 0; done < pixels;) {
    if (at >= n) return false;
    const unsigned head = d[at++];
    const size_t run = (head & 127) + 1;
    const size_t need = head & 128 ? bytes : run * bytes;
    if (need > n - at) return false;
    at += need;
    done += run;
  }
  return true;
}

// ---- PNG: the checksums stb_image does not verify.
//
// Every chunk carries a CRC-32 of its type and data, and the image data (the IDAT chunks'
// data, joined) is one zlib stream that ends with an Adler-32 of what it unpacks to. A wrong
// CRC-32 on a chunk that decides the pixels (IHDR, PLTE, IDAT, IEND, tRNS) refuses the file;
// on any other chunk it drops that chunk, which stb_image would skip anyway. The Adler-32 is
// over the unpacked data, so checking it means unpacking: zlib does that here, once, and
// stb_image is handed the same image data as one IDAT of stored (uncompressed) blocks, which
// it copies instead of decoding again. A 4096 x 4096 picture then loads about as fast as
// before (bench: "loadPicture PNG").

uint32_t getBe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
void putBe32(unsigned char* p, uint32_t v) {
  p[0] = v >> 24;
  p[1] = (v >> 16) & 0xff;
  p[2] = (v >> 8) & 0xff;
  p[3] = v & 0xff;
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunks stb_image reads: the critical ones (an upper-case first letter) and tRNS.
bool pngChunkKept(const unsigned char* type) { return (type[0] & 0x20) == 0 || memcmp(type, "tRNS", 4) == 0; }

// What the chunk walk found.
struct PngLayout {
  size_t end = 0;        // just past the IEND chunk
  size_t idatBytes = 0;  // the image data's length, all IDAT chunks together
  size_t keptBytes = 0;  // the other chunks stb_image reads, each with its 12 framing bytes
  bool iphone = false;   // a CgBI chunk: raw deflate data, without zlib's header or Adler-32
};

// Walks the chunks from the signature to IEND, checking each one's CRC-32.
int walkPng(const unsigned char* d, size_t n, PngLayout* layout, Failure* f) {
  size_t at = 8;
  for (;;) {
    if (n - at < 8) return fail(f, kPictureDamaged, "is a cut-off PNG file: it ends before its end chunk");
    const uint32_t length = getBe32(d + at);
    const unsigned char* type = d + at + 4;
    if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3]))
      return fail(f, kPictureDamaged, "is a damaged PNG file: a chunk's type is not four letters");
    if (length > 0x7fffffffu)
      return fail(f, kPictureDamaged, "is a damaged PNG file: chunk %.4s is longer than the format allows",
                  type);
    if (n - at < 12 || length > n - at - 12)
      return fail(f, kPictureDamaged, "is a cut-off PNG file: it ends inside chunk %.4s", type);
    const bool kept = pngChunkKept(type);
    if (kept && crc32(0, type, length + 4) != getBe32(d + at + 8 + length))
      return fail(f, kPictureDamaged, "is damaged: chunk %.4s fails its checksum", type);
    if (memcmp(type, "IDAT", 4) == 0) {
      layout->idatBytes += length;
    } else if (kept) {
      layout->keptBytes += 12 + static_cast<size_t>(length);
    }
    if (memcmp(type, "CgBI", 4) == 0) layout->iphone = true;
    at += 12 + static_cast<size_t>(length);
    if (memcmp(type, "IEND", 4) == 0) break;
  }
  layout->end = at;
  return kPictureOk;
}

// The unpacked image data's length as stb_image needs it (each row a filter byte and its
// samples; an interlaced picture's seven passes one after the other), or 0 for a header
// stb_image refuses, which it is left to say why.
size_t pngDataBytes(const unsigned char* ihdr) {
  const size_t width = getBe32(ihdr);
  const size_t height = getBe32(ihdr + 4);
  const unsigned depth = ihdr[8];
  const unsigned colour = ihdr[9];
  static const unsigned kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
  if (colour > 6 || kSamples[colour] == 0 ||
      (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) || (colour == 3 && depth == 16) ||
      ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1 || width == 0 || height == 0)
    return 0;
  const size_t bits = static_cast<size_t>(kSamples[colour]) * depth;
  auto pass = [&](size_t w, size_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
  if (ihdr[12] == 0) return pass(width, height);
  static const unsigned kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  size_t total = 0;
  for (const auto& p : kPass)
    total += pass(width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0,
                  height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0);
  return total;
}

constexpr size_t kStoredBlock = 65535;  // the most a stored deflate block holds

// Unpacks the image data with zlib, which checks its Adler-32, into `out` as a zlib stream of
// stored blocks: at most `expected` bytes are kept (stb_image reads no more), the rest only
// checked. Gives the stream's length in *length.
int unpackPngData(const unsigned char* d, const PngLayout& layout, size_t expected, unsigned char* out,
                  size_t* length, Failure* f) {
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return fail(f, kPictureNoMemory, "cannot be read: no memory to unpack it");
  unsigned char* blocks = out + 2;  // after the zlib header
  unsigned char discard[1 << 14];
  size_t got = 0;  // unpacked bytes kept
  int status = Z_OK;
  for (size_t at = 8; at < layout.end && status == Z_OK;) {
    const uint32_t chunk = getBe32(d + at);
    const bool idat = memcmp(d + at + 4, "IDAT", 4) == 0;
    z.next_in = const_cast<unsigned char*>(d + at + 8);  // zlib's input is not const; it is only read
    z.avail_in = idat ? chunk : 0;
    at += 12 + static_cast<size_t>(chunk);
    while (idat) {
      const size_t room = got < expected ? kStoredBlock - got % kStoredBlock : 0;
      const size_t want = room < expected - got ? room : expected - got;
      z.next_out =
          want > 0 ? blocks + got / kStoredBlock * (kStoredBlock + 5) + 5 + got % kStoredBlock : discard;
      z.avail_out = want > 0 ? static_cast<uInt>(want) : sizeof discard;
      status = inflate(&z, Z_NO_FLUSH);
      if (want > 0) got += want - z.avail_out;
      if (status == Z_BUF_ERROR) {  // no progress: the stream goes on in the next chunk
        status = Z_OK;
        break;
      }
      // Output may still wait inside zlib when the window was filled, so it is asked again.
      if (status != Z_OK || (z.avail_in == 0 && z.avail_out > 0)) break;
    }
  }
  const bool checksum =
      status == Z_DATA_ERROR && z.msg != nullptr && strcmp(z.msg, "incorrect data check") == 0;
  char why[64];
  snprintf(why, sizeof why, "%s", z.msg != nullptr ? z.msg : "");
  inflateEnd(&z);
  if (checksum) return fail(f, kPictureDamaged, "is damaged: image data fails its checksum");
  if (status == Z_MEM_ERROR) return fail(f, kPictureNoMemory, "cannot be read: no memory to unpack it");
  if (status == Z_NEED_DICT)
    return fail(f, kPictureDamaged, "is a damaged PNG file: its image data asks for a preset dictionary");
  if (status == Z_DATA_ERROR)
    return fail(f, kPictureDamaged, "is a damaged PNG file: its image data cannot be unpacked (%s)", why);
  if (status != Z_STREAM_END)
    return fail(f, kPictureDamaged, "is a damaged PNG file: its image data ends before its checksum");
  // The block headers: every block full but the last, which may be empty.
  const size_t count = got == 0 ? 1 : (got + kStoredBlock - 1) / kStoredBlock;
  for (size_t b = 0; b < count; b++) {
    unsigned char* h = blocks + b * (kStoredBlock + 5);
    const size_t bytes = b + 1 < count ? kStoredBlock : got - b * kStoredBlock;
    h[0] = b + 1 == count ? 1 : 0;  // the last block, stored
    h[1] = bytes & 0xff;
    h[2] = bytes >> 8;
    h[3] = ~bytes & 0xff;
    h[4] = (~bytes >> 8) & 0xff;
  }
  out[0] = 0x78;  // deflate, 32 KiB window
  out[1] = 0x01;  // no dictionary; the header's check bits
  unsigned char* end = blocks + (count - 1) * (kStoredBlock + 5) + 5 + (got - (count - 1) * kStoredBlock);
  putBe32(end, 0);  // the Adler-32's place: stb_image does not read it (see preparePng)
  *length = static_cast<size_t>(end + 4 - out);
  return kPictureOk;
}

// Checks a PNG's checksums, then gives in *copy the file stb_image is to decode: the chunks it
// reads, in their order, with the image data as one IDAT of stored blocks. *copy stays null
// when the file goes as it is: a header stb_image refuses, no image data, or an Apple CgBI
// file (whose image data has no Adler-32).
int preparePng(const unsigned char* d, size_t n, unsigned char** copy, size_t* size, Failure* f) {
  *copy = nullptr;
  PngLayout layout;
  if (walkPng(d, n, &layout, f) != kPictureOk) return f->code;
  const size_t expected = memcmp(d + 12, "IHDR", 4) == 0 && getBe32(d + 8) == 13 ? pngDataBytes(d + 16) : 0;
  if (expected == 0 || layout.idatBytes == 0 || layout.iphone) return kPictureOk;
  // A header stb_image refuses (its own size limits among them) is left to it: nothing
  // the size of the picture is unpacked for a file it will not decode.
  int w = 0, h = 0, channels = 0;
  if (n > INT_MAX || stbi_info_from_memory(d, static_cast<int>(n), &w, &h, &channels) == 0) return kPictureOk;
  const size_t blocks = (expected + kStoredBlock - 1) / kStoredBlock;
  const size_t idat = 2 + blocks * 5 + expected + 4;
  unsigned char* c = static_cast<unsigned char*>(malloc(8 + layout.keptBytes + 12 + idat));
  if (c == nullptr) return fail(f, kPictureNoMemory, "cannot be read: no memory to unpack it");
  memcpy(c, d, 8);
  size_t used = 8;
  bool placed = false;
  for (size_t at = 8; at < layout.end;) {
    const size_t bytes = 12 + static_cast<size_t>(getBe32(d + at));
    const unsigned char* type = d + at + 4;
    if (memcmp(type, "IDAT", 4) != 0 && pngChunkKept(type)) {
      memcpy(c + used, d + at, bytes);
      used += bytes;
    } else if (memcmp(type, "IDAT", 4) == 0 && !placed) {
      size_t length = 0;
      if (unpackPngData(d, layout, expected, c + used + 8, &length, f) != kPictureOk) {
        free(c);
        return f->code;
      }
      putBe32(c + used, static_cast<uint32_t>(length));
      static const unsigned char kIdat[4] = {'I', 'D', 'A', 'T'};
      memcpy(c + used + 4, kIdat, 4);
      // stb_image reads neither this CRC-32 nor the stream's Adler-32; the data they would
      // cover was checked above.
      putBe32(c + used + 8 + length, 0);
      used += 12 + length;
      placed = true;
    }
    at += bytes;
  }
  *copy = c;
  *size = used;
  return kPictureOk;
}

// Turns stb_image's buffer (rows top first) bottom row first, in place.
bool flipRows(unsigned char* rgba, size_t width, size_t height) {
  const size_t stride = width * 4;
  unsigned char* row = static_cast<unsigned char*>(malloc(stride));
  if (row == nullptr) return false;
  for (size_t y = 0; y < height / 2; y++) {
    unsigned char* a = rgba + y * stride;
    unsigned char* b = rgba + (height - 1 - y) * stride;
    memcpy(row, a, stride);
    memcpy(a, b, stride);
    memcpy(b, row, stride);
  }
  free(row);
  return true;
}

#else
// A BMP of 24 bits without compression, decoded here where stb_image is absent; other kinds
// are refused, saying why. checkBmp has checked its size against the file.
int decodeBmp24(const unsigned char* d, const BmpHeader& h, unsigned char** out, Failure* f) {
  if (h.bitsPerPixel != 24 || h.compression != 0)
    return fail(f, kPictureDamaged,
                "is a BMP of %u bits per pixel, which this build does not read (it has no stb_image: "
                "24-bit and run-length encoded BMPs only)",
                h.bitsPerPixel);
  const size_t w = h.width;
  const size_t rows = h.height < 0 ? -h.height : h.height;
  const size_t stride = (w * 3 + 3) / 4 * 4;
  unsigned char* rgba = static_cast<unsigned char*>(malloc(w * rows * 4));
  if (rgba == nullptr)
    return fail(f, kPictureNoMemory, "cannot be read: no memory for %zu x %zu pixels", w, rows);
  for (size_t r = 0; r < rows; r++) {
    const unsigned char* s = d + h.dataOffset + r * stride;
    unsigned char* p = rgba + (h.height < 0 ? rows - 1 - r : r) * w * 4;
    for (size_t x = 0; x < w; x++, s += 3, p += 4) {
      p[0] = s[2];
      p[1] = s[1];
      p[2] = s[0];
      p[3] = 255;
    }
  }
  *out = rgba;
  return kPictureOk;
}
#endif

// Composites every pixel over white and makes it opaque (picture.h, ALPHA).
void overWhite(unsigned char* rgba, size_t pixels) {
  for (size_t i = 0; i < pixels; i++) {
    unsigned char* p = rgba + i * 4;
    const unsigned a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; c++) p[c] = static_cast<unsigned char>((p[c] * a + 255 * (255 - a) + 127) / 255);
    p[3] = 255;
  }
}

int decodeWithStb(const unsigned char* d, size_t n, const char* format, unsigned char** out, int* width,
                  int* height, Failure* f);
#if VORN_PICTURE_STB
int decodeChecked(const unsigned char* d, size_t n, const char* format, unsigned char** out, int* width,
                  int* height, Failure* f);
#endif

// ---- Binary PNM (P5 grey, P6 colour), decoded here: its header is a few decimal numbers,
// and every sample count is known from them, so a cut-off file is told before any pixel.

// Skips whitespace and '#' comments (to the end of their line) from *at.
void pnmSkip(const unsigned char* d, size_t n, size_t* at) {
  while (*at < n) {
    const unsigned char c = d[*at];
    if (c == '#') {
      while (*at < n && d[*at] != '\n' && d[*at] != '\r') ++*at;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++*at;
    } else {
      return;
    }
  }
}

// One header number after whitespace and comments; false unless it has 1 to 9 digits and a
// byte follows them.
bool pnmNumber(const unsigned char* d, size_t n, size_t* at, long long* value) {
  pnmSkip(d, n, at);
  const size_t first = *at;
  *value = 0;
  while (*at < n && d[*at] >= '0' && d[*at] <= '9' && *at - first < 9)
    *value = *value * 10 + (d[(*at)++] - '0');
  return *at > first && *at < n && !(d[*at] >= '0' && d[*at] <= '9');
}

int decodePnm(const unsigned char* d, size_t n, unsigned char** out, int* width, int* height, Failure* f) {
  const int channels = d[1] == '6' ? 3 : 1;
  size_t at = 2;
  long long w = 0;
  long long h = 0;
  long long maxval = 0;
  const char* const spaces = " \t\n\r\v\f";
  if (!pnmNumber(d, n, &at, &w) || !pnmNumber(d, n, &at, &h) || !pnmNumber(d, n, &at, &maxval) ||
      strchr(spaces, d[at]) == nullptr || d[at] == 0)
    return fail(f, kPictureDamaged,
                "is a damaged PNM file: its header does not give width, height and maximum");
  if (maxval < 1 || maxval > 65535)
    return fail(f, kPictureDamaged, "is a damaged PNM file: its maximum value %lld is not 1 to 65535",
                maxval);
  if (checkSize(w, h, f) != kPictureOk) return f->code;
  assert(w > 0 && h > 0);  // checkSize refuses a picture without pixels
  at++;                    // the one whitespace byte that ends the header
  const size_t bytes = maxval > 255 ? 2 : 1;
  const size_t samples = static_cast<size_t>(w) * static_cast<size_t>(h) * channels;
  if (n < at || (n - at) / bytes < samples)
    return fail(f, kPictureDamaged, "is a cut-off PNM file: it ends before its pixels do");
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  assert(count > 0 && count <= static_cast<size_t>(kPictureMaxPixels));  // checkSize's bounds
  unsigned char* rgba = static_cast<unsigned char*>(malloc(count * 4));
  if (rgba == nullptr)
    return fail(f, kPictureNoMemory, "cannot be read: no memory for %lld x %lld pixels", w, h);
  const unsigned char* s = d + at;
  const unsigned top = static_cast<unsigned>(maxval);
  for (long long y = 0; y < h; y++) {
    // Rows are stored top first; the buffer is bottom row first.
    unsigned char* p = rgba + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) * 4;
    for (long long x = 0; x < w; x++, p += 4) {
      for (int c = 0; c < channels; c++, s += bytes) {
        unsigned v = bytes == 2 ? (s[0] << 8 | s[1]) : s[0];
        if (v > top) v = top;  // a sample above the maximum is taken as the maximum
        p[c] = static_cast<unsigned char>(top == 255 ? v : (v * 255 + top / 2) / top);
      }
      if (channels == 1) p[1] = p[2] = p[0];
      p[3] = 255;
    }
  }
  *out = rgba;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return kPictureOk;
}

int decode(const unsigned char* d, size_t n, unsigned char** out, int* width, int* height, Failure* f) {
  if (n == 0) return fail(f, kPictureNotAPicture, "is empty: no picture");
  const char* format = formatName(d, n);
  if (format != nullptr && strcmp(format, "BMP") == 0) {
    BmpHeader bmp = {};
    if (readBmpHeader(d, n, &bmp, f) != kPictureOk) return f->code;
    if (bmp.infoSize >= 40 && (bmp.compression == 1 || bmp.compression == 2)) {
      if (decodeRle(d, n, bmp, out, f) != kPictureOk) return f->code;
      *width = static_cast<int>(bmp.width);
      *height = static_cast<int>(bmp.height);
      return kPictureOk;
    }
    if (checkBmp(bmp, n, f) != kPictureOk) return f->code;
#if !VORN_PICTURE_STB
    if (decodeBmp24(d, bmp, out, f) != kPictureOk) return f->code;
    *width = static_cast<int>(bmp.width);
    *height = static_cast<int>(bmp.height < 0 ? -bmp.height : bmp.height);
    return kPictureOk;
#else
    unsigned char* copy = nullptr;
    size_t size = 0;
    if (closeGap(d, n, bmp, &copy, &size, f) != kPictureOk) return f->code;
    if (copy == nullptr && padPalette(d, n, bmp, &copy, &size, f) != kPictureOk) return f->code;
    if (copy != nullptr) {
      const int result = decodeWithStb(copy, size, "BMP", out, width, height, f);
      free(copy);
      return result;
    }
#endif
  }
  if (format != nullptr && strcmp(format, "PNM") == 0 && (d[1] == '5' || d[1] == '6'))
    return decodePnm(d, n, out, width, height, f);
  return decodeWithStb(d, n, format, out, width, height, f);
}

#if VORN_PICTURE_STB
// A picture stb_image decodes; format is the name its first bytes gave, or null.
int decodeWithStb(const unsigned char* d, size_t n, const char* format, unsigned char** out, int* width,
                  int* height, Failure* f) {
  if (format == nullptr || strcmp(format, "PNG") != 0)
    return decodeChecked(d, n, format, out, width, height, f);
  // stb_image refuses a PNG of more than 2^30 decoded bytes without saying why: its size
  // is checked here first, from the header chunk.
  if (n >= 24 && memcmp(d + 12, "IHDR", 4) == 0) {
    const long long pngWidth = static_cast<long long>(d[16]) << 24 | d[17] << 16 | d[18] << 8 | d[19];
    const long long pngHeight = static_cast<long long>(d[20]) << 24 | d[21] << 16 | d[22] << 8 | d[23];
    if (checkSize(pngWidth, pngHeight, f) != kPictureOk) return f->code;
  }
  unsigned char* copy = nullptr;
  size_t size = 0;
  if (preparePng(d, n, &copy, &size, f) != kPictureOk) return f->code;
  if (copy == nullptr) return decodeChecked(d, n, format, out, width, height, f);
  const int result =
      size > INT_MAX ? fail(f, kPictureTooLarge, "is too large: its image data unpacks to %zu bytes", size)
                     : decodeChecked(copy, size, format, out, width, height, f);
  free(copy);
  return result;
}

// decodeWithStb once the format's own checks are done.
int decodeChecked(const unsigned char* d, size_t n, const char* format, unsigned char** out, int* width,
                  int* height, Failure* f) {
  // stb_image takes an int length; the file limit keeps below it.
  const int length = static_cast<int>(n);
  int w = 0;
  int h = 0;
  int channels = 0;
  if (stbi_info_from_memory(d, length, &w, &h, &channels) == 0) {
    if (format == nullptr) return fail(f, kPictureNotAPicture, "is not a picture (%s)", kFormats);
    return fail(f, kPictureDamaged, "is a damaged %s file or one of a kind not read (%s)", format,
                stbi_failure_reason());
  }
  // stb_image gives a top-down BMP's height as it is stored, below 0.
  if (h < 0) h = -h;
  if (format == nullptr) format = "TGA";
  if (checkSize(w, h, f) != kPictureOk) return f->code;
  if (strcmp(format, "JPEG") == 0 && checkJpeg(d, n, f) != kPictureOk) return f->code;
  if (strcmp(format, "GIF") == 0 && !gifComplete(d, n))
    return fail(f, kPictureDamaged, "is a cut-off GIF file: it ends before its end mark");
  if (strcmp(format, "GIF") == 0 && !gifFirstFrameComplete(d, n))
    return fail(f, kPictureDamaged,
                "is a cut-off GIF file: its first picture's data ends before its pixels do");
  if (strcmp(format, "TGA") == 0 && !tgaComplete(d, n))
    return fail(f, kPictureDamaged, "is a cut-off TGA file: it ends before its pixels do");
  unsigned char* rgba = stbi_load_from_memory(d, length, &w, &h, &channels, 4);
  if (rgba == nullptr) {
    const char* why = stbi_failure_reason();
    if (why != nullptr && strcmp(why, "outofmem") == 0)
      return fail(f, kPictureNoMemory, "cannot be read: no memory for %d x %d pixels", w, h);
    if (why != nullptr && strcmp(why, "outofdata") == 0)
      return fail(f, kPictureDamaged, "is a cut-off %s file: it ends before its pixels do", format);
    return fail(f, kPictureDamaged, "is a damaged %s file or one of a kind not read (%s)", format, why);
  }
  if (checkSize(w, h, f) != kPictureOk || !flipRows(rgba, w, h)) {
    stbi_image_free(rgba);
    if (f->code == kPictureOk) return fail(f, kPictureNoMemory, "cannot be read: no memory");
    return f->code;
  }
  *out = rgba;
  *width = w;
  *height = h;
  return kPictureOk;
}

#else
// Without stb_image only BMP and PNM are read.
int decodeWithStb(const unsigned char*, size_t, const char* format, unsigned char**, int*, int*, Failure* f) {
  if (format == nullptr) return fail(f, kPictureNotAPicture, "is not a picture (%s)", kFormats);
  return fail(f, kPictureDamaged, "is a %s file, which this build does not read (it has no stb_image)",
              format);
}
#endif

}  // namespace

namespace {

// ---- The plain BMP read by the library's own reader.

// Whether the first 54 bytes of a file of `size` bytes name a BMP that the library's reader
// (bmp.h) gives exactly the pixels of, and every check above passes: 24 bits, no compression,
// the 40-byte info header, one plane (stb_image refuses others), the pixel rows at byte 54 or
// later (stb_image refuses them earlier; closeGap takes out a gap before them), both sides
// within stb_image's limit and the picture within kPictureMaxPixels, and every row in the
// file. The rows are then read whole and converted in memory, several times faster than
// stb_image's byte-by-byte decoder and the turn of its rows.
bool plainBmp(const unsigned char* h, long long size) {
  if (memcmp(h, "BM", 2) != 0 || get32(h + 14) != 40 || get16(h + 26) != 1 || get16(h + 28) != 24 ||
      get32(h + 30) != 0 || get32(h + 10) < 54 || size > kPictureMaxFileBytes)
    return false;
  const long long width = static_cast<int32_t>(get32(h + 18));
  const long long stored = static_cast<int32_t>(get32(h + 22));
  const long long rows = stored < 0 ? -stored : stored;
  const long long stbLimit = 1LL << 24;
  if (width < 1 || rows < 1 || width > stbLimit || rows > stbLimit || width * rows > kPictureMaxPixels)
    return false;
  return get32(h + 10) + rows * ((width * 3 + 3) / 4 * 4) <= size;
}

// Reads the file at path with readBMP when it is such a BMP; false (nothing allocated) for any
// other file, or one that changed while it was read, which the general way then reads.
bool loadPlainBmp(const char* path, unsigned char** pixels, int* width, int* height) {
  struct stat before;
  if (stat(path, &before) != 0 || !S_ISREG(before.st_mode)) return false;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char h[54];
  const bool read = fread(h, 1, sizeof h, file) == sizeof h;
  fclose(file);
  if (!read || !plainBmp(h, before.st_size)) return false;
  unsigned char* rgba = nullptr;
  int w = 0;
  int rows = 0;
  if (readBMP(path, &rgba, &w, &rows) != kBmpOk) return false;
  struct stat after;
  const bool same = stat(path, &after) == 0 && after.st_ino == before.st_ino &&
                    after.st_dev == before.st_dev && after.st_size == before.st_size &&
                    after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                    after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
  if (!same || w != static_cast<int32_t>(get32(h + 18))) {
    free(rgba);
    return false;
  }
  *pixels = rgba;
  *width = w;
  *height = rows;
  return true;
}

int load(const char* path, bool keepAlpha, unsigned char** pixels, int* width, int* height, char* reason,
         size_t reasonSize) {
  // Its pixels are opaque: nothing to composite.
  if (loadPlainBmp(path, pixels, width, height)) return kPictureOk;
  Failure f = {kPictureOk, reason, reasonSize};
  unsigned char* data = nullptr;
  size_t size = 0;
  if (readFile(path, &data, &size, &f) != kPictureOk) return f.code;
  unsigned char* rgba = nullptr;
  int w = 0;
  int h = 0;
  const int result = decode(data, size, &rgba, &w, &h, &f);
  free(data);
  if (result != kPictureOk) return result;
  if (!keepAlpha) overWhite(rgba, static_cast<size_t>(w) * h);
  *pixels = rgba;
  *width = w;
  *height = h;
  return kPictureOk;
}

// ---- Writing.

enum OutputFormat { kOutNone, kOutPng, kOutJpeg, kOutBmp, kOutTga };

#if VORN_PICTURE_STB
const char kFormatsWritten[] = ".png, .jpg, .jpeg, .bmp or .tga";
#else
const char kFormatsWritten[] = ".bmp; this build has no stb_image for .png, .jpg or .tga";
#endif

// The format a name names ("png", "JPEG", ...), in any case.
OutputFormat formatNamed(const char* name) {
  char lower[6] = "";
  size_t n = 0;
  for (const char* c = name; *c != '\0'; c++) {
    if (n + 1 >= sizeof lower) return kOutNone;
    lower[n++] = static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
  }
  lower[n] = '\0';
  if (strcmp(lower, "png") == 0) return kOutPng;
  if (strcmp(lower, "jpg") == 0 || strcmp(lower, "jpeg") == 0) return kOutJpeg;
  if (strcmp(lower, "bmp") == 0) return kOutBmp;
  if (strcmp(lower, "tga") == 0) return kOutTga;
  return kOutNone;
}

// The format a file name's extension names.
OutputFormat outputFormat(const char* path) {
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  if (dot == nullptr || (slash != nullptr && slash > dot)) return kOutNone;
  return formatNamed(dot + 1);
}

#if VORN_PICTURE_STB
// The encoded file, grown as stb_image_write hands it over in pieces.
struct Encoded {
  unsigned char* bytes = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  bool failed = false;  // no memory for a piece
};

void appendEncoded(void* context, void* data, int size) {
  Encoded* e = static_cast<Encoded*>(context);
  if (e->failed || size <= 0) return;
  const size_t piece = static_cast<size_t>(size);
  if (e->capacity - e->size < piece) {
    size_t capacity = e->capacity > 0 ? e->capacity : 1 << 16;
    while (capacity - e->size < piece) capacity *= 2;
    unsigned char* grown = static_cast<unsigned char*>(realloc(e->bytes, capacity));
    if (grown == nullptr) {
      e->failed = true;
      return;
    }
    e->bytes = grown;
    e->capacity = capacity;
  }
  memcpy(e->bytes + e->size, data, piece);
  e->size += piece;
}
#endif

// Without stb_image only BMP is written.
bool written(OutputFormat format) { return format == kOutBmp || (VORN_PICTURE_STB && format != kOutNone); }

}  // namespace

int loadPicture(const char* path, unsigned char** pixels, int* width, int* height, char* reason,
                size_t reasonSize) {
  return load(path, false, pixels, width, height, reason, reasonSize);
}

int loadPictureRgba(const char* path, unsigned char** pixels, int* width, int* height, char* reason,
                    size_t reasonSize) {
  return load(path, true, pixels, width, height, reason, reasonSize);
}

bool pictureFormatSupported(const char* path) { return path != nullptr && written(outputFormat(path)); }

bool pictureFormatNamed(const char* name) { return name != nullptr && written(formatNamed(name)); }

const char* pictureFormatsWritten() { return kFormatsWritten; }

int savePicture(const char* path, const unsigned char* rgba, int width, int height, int quality, char* reason,
                size_t reasonSize) {
  return savePictureAs(path, nullptr, rgba, width, height, quality, reason, reasonSize);
}

int savePictureAs(const char* path, const char* formatName, const unsigned char* rgba, int width, int height,
                  int quality, char* reason, size_t reasonSize) {
  Failure f = {kPictureOk, reason, reasonSize};
  const OutputFormat format = formatName != nullptr ? formatNamed(formatName) : outputFormat(path);
  if (!written(format) && formatName != nullptr)
    return fail(&f, kPictureUnknownFormat, "cannot be written as %.16s, a format not written (%s)",
                formatName, kFormatsWritten);
  if (!written(format))
    return fail(&f, kPictureUnknownFormat, "is not a name of a picture format written (%s)", kFormatsWritten);
  if (format == kOutBmp) {
    if (writeBMP(path, rgba, width, height) == kBmpOk) return kPictureOk;
    return fail(&f, kPictureCannotWrite, "cannot be written");
  }
#if VORN_PICTURE_STB
  if (width <= 0 || height <= 0)
    return fail(&f, kPictureCannotWrite, "cannot be written: a picture of %d x %d pixels has none", width,
                height);
  if (static_cast<long long>(width) * height > kPictureMaxPixels)
    return fail(&f, kPictureTooLarge, "is too large to write: %d x %d pixels, more than %lld", width, height,
                kPictureMaxPixels);
  if (format == kOutJpeg && (width > 65535 || height > 65535))
    return fail(&f, kPictureTooLarge, "is too large to write: a JPEG's sides end at 65535 pixels");
  // stb_image_write takes rows top first: the rows are turned over in a copy, which also
  // drops the alpha bytes where they say nothing (every one 255) or the format has none.
  const size_t pixels = static_cast<size_t>(width) * height;
  bool alpha = false;
  for (size_t p = 0; p < pixels && !alpha; p++) alpha = rgba[p * 4 + 3] != 255;
  const int channels = alpha && format != kOutJpeg ? 4 : 3;
  assert(pixels > 0 && pixels <= static_cast<size_t>(kPictureMaxPixels));  // checked above
  unsigned char* top = static_cast<unsigned char*>(malloc(pixels * channels));
  if (top == nullptr)
    return fail(&f, kPictureNoMemory, "cannot be written: no memory for %d x %d pixels", width, height);
  for (int y = 0; y < height; y++) {
    const unsigned char* from = rgba + static_cast<size_t>(height - 1 - y) * width * 4;
    unsigned char* to = top + static_cast<size_t>(y) * width * channels;
    for (int x = 0; x < width; x++, from += 4, to += channels) memcpy(to, from, channels);
  }
  Encoded e;
  int encoded = 0;
  if (format == kOutPng)
    encoded = stbi_write_png_to_func(appendEncoded, &e, width, height, channels, top, width * channels);
  if (format == kOutTga) encoded = stbi_write_tga_to_func(appendEncoded, &e, width, height, channels, top);
  if (format == kOutJpeg)
    encoded = stbi_write_jpg_to_func(appendEncoded, &e, width, height, channels, top,
                                     quality >= 1 && quality <= 100 ? quality : kPictureQuality);
  free(top);
  if (encoded == 0 || e.failed) {
    free(e.bytes);
    return fail(&f, kPictureNoMemory, "cannot be written: no memory to encode it");
  }
  ReplacingFile out;
  bool ok = openReplacing(&out, path);
  int error = ok ? 0 : errno;
  if (ok) {
    reserveReplacing(&out, e.size);
    ok = fwrite(e.bytes, 1, e.size, out.file) == e.size;
    if (!ok) error = errno;
    ok = closeReplacing(&out, ok);
    if (!ok && error == 0) error = errno;
  }
  free(e.bytes);
  if (!ok) return fail(&f, kPictureCannotWrite, "cannot be written: %s", strerror(error));
  return kPictureOk;
#else
  (void)quality;
  return fail(&f, kPictureUnknownFormat,
              "cannot be written: this build writes BMP only (it has no stb_image)");
#endif
}

const char* pictureResultText(int code) {
  switch (code) {
    case kPictureOk:
      return "was read";
    case kPictureCannotOpen:
      return "cannot be opened or read";
    case kPictureNotAPicture:
      return "is not a picture (PNG, JPEG, GIF, TGA, PNM or BMP)";
    case kPictureDamaged:
      return "is damaged, cut off or of a kind not read";
    case kPictureTooLarge:
      return "is too large (more than 2^27 pixels or 2^30 bytes)";
    case kPictureNoMemory:
      return "needs more memory than there is";
    case kPictureCannotWrite:
      return "cannot be written";
    case kPictureUnknownFormat:
      return "is not a name of a picture format written (.png, .jpg, .jpeg, .bmp or .tga)";
    default:
      return "failed (unknown result code)";
  }
}
