// Maps as NumPy .npy files (npy.h): a small parser of the header's dict literal, the values
// converted from little-endian bytes whatever the processor's own order, and the writer.
#include "npy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "large_buffer.h"

namespace {

const unsigned char kMagic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};

__attribute__((format(printf, 3, 4))) int refuse(char* reason, size_t size, const char* format, ...) {
  va_list list;
  va_start(list, format);
  vsnprintf(reason, size, format, list);
  va_end(list);
  return kNpyRefused;
}

// The header's text, read token by token.
struct Header {
  const char* at;
  const char* end;

  void skipSpace() {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) at++;
  }
  bool take(char c) {
    skipSpace();
    if (at < end && *at == c) {
      at++;
      return true;
    }
    return false;
  }
  // A string in single or double quotes (no escapes: the keys and dtypes need none) into
  // out; false when there is none or it does not fit.
  bool string(char* out, size_t size) {
    skipSpace();
    if (at >= end || (*at != '\'' && *at != '"')) return false;
    const char quote = *at++;
    size_t n = 0;
    while (at < end && *at != quote) {
      if (*at == '\\' || n + 1 >= size) return false;
      out[n++] = *at++;
    }
    if (at >= end) return false;
    at++;
    out[n] = '\0';
    return true;
  }
  // A word of letters (True, False).
  bool word(const char* w) {
    skipSpace();
    const size_t n = strlen(w);
    if (static_cast<size_t>(end - at) < n || strncmp(at, w, n) != 0) return false;
    at += n;
    return true;
  }
  // A whole number of at most 18 digits (which a long long holds).
  bool number(long long* out) {
    skipSpace();
    long long v = 0;
    int digits = 0;
    for (; at < end && *at >= '0' && *at <= '9'; at++, digits++) {
      if (digits == 18) return false;
      v = v * 10 + (*at - '0');
    }
    if (digits == 0) return false;
    *out = v;
    return true;
  }
};

struct Fields {
  char descr[16] = "";
  bool fortran = false;
  long long shape[8] = {};
  int dims = -1;  // -1 until 'shape' is read
  bool haveDescr = false, haveOrder = false;
};

// The dict literal of the header into f; false with the reason.
bool parseDict(Header& h, Fields* f, char* reason, size_t size) {
  if (!h.take('{')) {
    refuse(reason, size, "has a header that is not a dict ('{' expected)");
    return false;
  }
  for (;;) {
    if (h.take('}')) break;
    char key[32];
    if (!h.string(key, sizeof key) || !h.take(':')) {
      refuse(reason, size, "has a header that is not a dict of quoted keys");
      return false;
    }
    if (strcmp(key, "descr") == 0 && !f->haveDescr) {
      if (!h.string(f->descr, sizeof f->descr)) {
        refuse(reason, size, "has a 'descr' that is not a short quoted dtype");
        return false;
      }
      f->haveDescr = true;
    } else if (strcmp(key, "fortran_order") == 0 && !f->haveOrder) {
      if (h.word("True")) {
        f->fortran = true;
      } else if (!h.word("False")) {
        refuse(reason, size, "has a 'fortran_order' that is neither True nor False");
        return false;
      }
      f->haveOrder = true;
    } else if (strcmp(key, "shape") == 0 && f->dims < 0) {
      if (!h.take('(')) {
        refuse(reason, size, "has a 'shape' that is not a tuple");
        return false;
      }
      f->dims = 0;
      while (!h.take(')')) {
        if (f->dims == 8 || !h.number(&f->shape[f->dims])) {
          refuse(reason, size, "has a 'shape' that is not a tuple of at most 8 whole numbers");
          return false;
        }
        f->dims++;
        if (!h.take(',')) {
          if (!h.take(')')) {
            refuse(reason, size, "has a 'shape' that is not a tuple of whole numbers");
            return false;
          }
          break;
        }
      }
    } else {
      refuse(reason, size, "has a header key '%s' %s", key,
             strcmp(key, "descr") == 0 || strcmp(key, "fortran_order") == 0 || strcmp(key, "shape") == 0
                 ? "twice"
                 : "other than descr, fortran_order and shape");
      return false;
    }
    if (!h.take(',')) {
      if (!h.take('}')) {
        refuse(reason, size, "has a header that is not a dict (',' or '}' expected)");
        return false;
      }
      break;
    }
  }
  h.skipSpace();
  if (h.at != h.end) {
    refuse(reason, size, "has text after its header's dict");
    return false;
  }
  if (!f->haveDescr || !f->haveOrder || f->dims < 0) {
    refuse(reason, size, "has a header without %s",
           !f->haveDescr   ? "'descr'"
           : !f->haveOrder ? "'fortran_order'"
                           : "'shape'");
    return false;
  }
  return true;
}

double littleEndianValue(const unsigned char* p, int bytes) {
  if (bytes == 8) {
    uint64_t bits = 0;
    for (int k = 7; k >= 0; k--) bits = bits << 8 | p[k];
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
  }
  uint32_t bits = 0;
  for (int k = 3; k >= 0; k--) bits = bits << 8 | p[k];
  float v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

// Where a map's values lie in its file, and how they are stored.
struct Layout {
  int width, height;
  int itemBytes;  // 4 for '<f4', 8 for '<f8'
  size_t start;   // the values' first byte
  size_t count;   // the values: width * height * 2
};

// The number of bytes from the file's start to the end of its header, as far as the first
// min(size, 12) bytes tell it (0 when they tell nothing: parseLayout refuses such a file).
size_t headerEnd(const unsigned char* data, size_t size) {
  if (size < 10 || memcmp(data, kMagic, sizeof kMagic) != 0 || (data[6] != 1 && data[6] != 2)) return 0;
  const size_t lengthBytes = data[6] == 1 ? 2 : 4;
  if (size < 8 + lengthBytes) return 0;
  size_t headerLength = 0;
  for (size_t k = lengthBytes; k-- > 0;) headerLength = headerLength << 8 | data[8 + k];
  return 8 + lengthBytes + headerLength;
}

// Judges a file of `size` bytes by its header: data holds its first min(size, 12) bytes and,
// where the header ends within the file, the whole header. Every refusal of a map is here.
int parseLayout(const unsigned char* data, size_t size, Layout* layout, char* reason, size_t reasonSize) {
  if (size < 10 || memcmp(data, kMagic, sizeof kMagic) != 0)
    return refuse(reason, reasonSize, "is not a .npy file (it does not start with \\x93NUMPY)");
  const int major = data[6], minor = data[7];
  if ((major != 1 && major != 2) || minor != 0)
    return refuse(reason, reasonSize, "is a .npy file of version %d.%d; versions 1.0 and 2.0 are read", major,
                  minor);
  const size_t lengthBytes = major == 1 ? 2 : 4;
  if (size < 8 + lengthBytes) return refuse(reason, reasonSize, "is cut off in its header");
  size_t headerLength = 0;
  for (size_t k = lengthBytes; k-- > 0;) headerLength = headerLength << 8 | data[8 + k];
  const size_t start = 8 + lengthBytes;
  if (headerLength > size - start)
    return refuse(reason, reasonSize, "is cut off in its header (%zu bytes promised, %zu there)",
                  headerLength, size - start);
  Header h{reinterpret_cast<const char*>(data + start),
           reinterpret_cast<const char*>(data + start + headerLength)};
  Fields f;
  if (!parseDict(h, &f, reason, reasonSize)) return kNpyRefused;
  int itemBytes = 0;
  if (strcmp(f.descr, "<f8") == 0) {
    itemBytes = 8;
  } else if (strcmp(f.descr, "<f4") == 0) {
    itemBytes = 4;
  } else {
    return refuse(reason, reasonSize, "holds '%s' values; a map holds '<f4' or '<f8' (little-endian floats)",
                  f.descr);
  }
  if (f.fortran) return refuse(reason, reasonSize, "is in Fortran order; a map is in C order");
  if (f.dims != 3 || f.shape[2] != 2) {
    char shape[128] = "(";
    for (int k = 0; k < f.dims; k++) {
      const size_t used = strlen(shape);
      snprintf(shape + used, sizeof shape - used, "%s%lld", k == 0 ? "" : ", ", f.shape[k]);
    }
    const size_t used = strlen(shape);
    snprintf(shape + used, sizeof shape - used, "%s)", f.dims == 1 ? "," : "");
    return refuse(reason, reasonSize, "has the shape %s; a map's is (height, width, 2)", shape);
  }
  const long long height = f.shape[0], width = f.shape[1];
  if (height < 1 || width < 1 || width > INT_MAX / 4 / height)
    return refuse(reason, reasonSize,
                  "has the shape (%lld, %lld, 2); a map is at least 1 x 1 and at most 2^29 pixels", height,
                  width);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
  const size_t valueBytes = count * static_cast<size_t>(itemBytes);
  const size_t there = size - start - headerLength;
  if (there < valueBytes)
    return refuse(reason, reasonSize, "is cut off: its header promises %zu bytes of values, %zu are there",
                  valueBytes, there);
  if (there > valueBytes)
    return refuse(reason, reasonSize,
                  "is longer than its header says: %zu bytes of values, %zu more after them", valueBytes,
                  there - valueBytes);
  *layout = Layout{static_cast<int>(width), static_cast<int>(height), itemBytes, start + headerLength, count};
  return kNpyOk;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

// The values of a file whose layout is known, already in block as the file stores them, into
// the processor's order; sets *map.
void takeValues(void* block, const Layout& l, NpyValues* map) {
  auto* bytes = static_cast<unsigned char*>(block);
  if (!kLittleEndian)
    for (size_t k = 0; k < l.count; k++) {
      unsigned char* v = bytes + k * static_cast<size_t>(l.itemBytes);
      if (l.itemBytes == 8) {
        const double d = littleEndianValue(v, 8);
        memcpy(v, &d, 8);
      } else {
        const float f = static_cast<float>(littleEndianValue(v, 4));
        memcpy(v, &f, 4);
      }
    }
  map->width = l.width;
  map->height = l.height;
  map->floats = l.itemBytes == 4 ? static_cast<const float*>(block) : nullptr;
  map->doubles = l.itemBytes == 8 ? static_cast<const double*>(block) : nullptr;
  map->block = block;
}

int noMemory(const Layout& l, char* reason, size_t reasonSize) {
  snprintf(reason, reasonSize, "is too large: no memory for its %zu values", l.count);
  return kNpyNoMemory;
}

// The largest file read: the largest map's values and a header of the largest version-2.0
// size NumPy writes; a file reaches this many bytes when it holds more.
size_t largestRead() {
  const size_t most = static_cast<size_t>(INT_MAX) / 4 * 16 + (1u << 20);
  size_t capacity = 1 << 16;
  while (capacity <= most) capacity *= 2;
  return capacity;
}

// Reads the whole of f into a new block (*data, *size); kNpyOk or the failure with its reason.
int readWhole(FILE* f, unsigned char** data, size_t* size, char* reason, size_t reasonSize) {
  const size_t largest = largestRead();
  size_t capacity = 1 << 16, used = 0;
  auto* block = static_cast<unsigned char*>(malloc(capacity));
  int result = kNpyOk;
  while (block != nullptr) {
    used += fread(block + used, 1, capacity - used, f);
    if (used < capacity) break;
    if (capacity == largest) {
      result = refuse(reason, reasonSize, "is larger than the largest map (%zu bytes)",
                      static_cast<size_t>(INT_MAX) / 4 * 16 + (1u << 20));
      break;
    }
    auto* grown = static_cast<unsigned char*>(realloc(block, capacity * 2));
    if (grown == nullptr) free(block);
    block = grown;
    capacity *= 2;
  }
  const bool failed = ferror(f) != 0;
  const int error = errno;
  if (block == nullptr) {
    snprintf(reason, reasonSize, "is too large: no memory to read it");
    return kNpyNoMemory;
  }
  if (result == kNpyOk && failed) {
    snprintf(reason, reasonSize, "cannot be read: %s", strerror(error));
    result = kNpyCannotRead;
  }
  if (result != kNpyOk) {
    free(block);
    return result;
  }
  *data = block;
  *size = used;
  return kNpyOk;
}

// Judges a regular file of `size` bytes by its header, read from f's start, and leaves f at its
// values: kNpyOk, a refusal, or -1 where the file is no longer what fstat said.
int judgeRegular(FILE* f, size_t size, Layout* l, char* reason, size_t reasonSize) {
  unsigned char first[12];
  const size_t firstBytes = size < sizeof first ? size : sizeof first;
  if (fread(first, 1, firstBytes, f) != firstBytes) return -1;
  size_t end = headerEnd(first, firstBytes);
  if (end > size || end < firstBytes) end = firstBytes;  // parseLayout refuses it from these
  auto* header = static_cast<unsigned char*>(malloc(end > 0 ? end : 1));
  if (header == nullptr) {
    snprintf(reason, reasonSize, "is too large: no memory to read it");
    return kNpyNoMemory;
  }
  memcpy(header, first, firstBytes);
  const bool read = fread(header + firstBytes, 1, end - firstBytes, f) == end - firstBytes;
  const int judged = read ? parseLayout(header, size, l, reason, reasonSize) : -1;
  free(header);
  return judged;
}

// f's size when it is a regular file that may hold a map, else 0 (and then it is read whole).
size_t regularSize(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<unsigned long long>(st.st_size) >= static_cast<unsigned long long>(largestRead()))
    return 0;
  return static_cast<size_t>(st.st_size);
}

// The values of a regular file of `size` bytes read straight into their own block: the header
// first, judged against the file's size, then the values in one read, then a check that the
// file did not change its length meanwhile. kNpyOk, a failure, or -1 where the whole file is to
// be read instead (it is no longer what fstat said).
int readRegular(FILE* f, size_t size, NpyValues* map, char* reason, size_t reasonSize) {
  Layout l{};
  const int judged = judgeRegular(f, size, &l, reason, reasonSize);
  if (judged != kNpyOk) return judged;
  const size_t bytes = l.count * static_cast<size_t>(l.itemBytes);
  void* block = mallocLarge(bytes);
  if (block == nullptr) return noMemory(l, reason, reasonSize);
  unsigned char more;
  if (fread(block, 1, bytes, f) != bytes || fread(&more, 1, 1, f) != 0) {
    free(block);
    return -1;
  }
  takeValues(block, l, map);
  return kNpyOk;
}

}  // namespace

int parseNpyMap(const unsigned char* data, size_t size, NpyMap* map, char* reason, size_t reasonSize) {
  Layout l{};
  const int judged = parseLayout(data, size, &l, reason, reasonSize);
  if (judged != kNpyOk) return judged;
  auto* values = static_cast<double*>(malloc(l.count * sizeof(double)));
  if (values == nullptr) return noMemory(l, reason, reasonSize);
  const unsigned char* p = data + l.start;
  for (size_t k = 0; k < l.count; k++) values[k] = littleEndianValue(p + k * l.itemBytes, l.itemBytes);
  map->width = l.width;
  map->height = l.height;
  map->values = values;
  return kNpyOk;
}

int parseNpyValues(const unsigned char* data, size_t size, NpyValues* map, char* reason, size_t reasonSize) {
  Layout l{};
  const int judged = parseLayout(data, size, &l, reason, reasonSize);
  if (judged != kNpyOk) return judged;
  const size_t bytes = l.count * static_cast<size_t>(l.itemBytes);
  void* block = mallocLarge(bytes);
  if (block == nullptr) return noMemory(l, reason, reasonSize);
  memcpy(block, data + l.start, bytes);
  takeValues(block, l, map);
  return kNpyOk;
}

namespace {

// The bytes of one of a map's rows as stored.
size_t rowBytes(const NpyRows& r) { return static_cast<size_t>(r.width) * 2 * (r.floats ? 4 : 8); }

// Opens path for reading; null after writing the reason.
FILE* openMap(const char* path, char* reason, size_t reasonSize) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) snprintf(reason, reasonSize, "cannot be opened: %s", strerror(errno));
  return f;
}

}  // namespace

int readNpyMap(const char* path, NpyMap* map, char* reason, size_t reasonSize) {
  FILE* f = openMap(path, reason, reasonSize);
  if (f == nullptr) return kNpyCannotRead;
  unsigned char* data = nullptr;
  size_t size = 0;
  int result = readWhole(f, &data, &size, reason, reasonSize);
  fclose(f);
  if (result != kNpyOk) return result;
  result = parseNpyMap(data, size, map, reason, reasonSize);
  free(data);
  return result;
}

namespace {

// All of f, from its start where it can be gone back to, judged as parseNpyValues judges it: for
// what is not a regular file (a pipe, a folder), or one that changed while it was read.
int readWholeValues(FILE* f, NpyValues* map, char* reason, size_t reasonSize) {
  unsigned char* data = nullptr;
  size_t size = 0;
  if (fseek(f, 0, SEEK_SET) != 0) clearerr(f);
  int result = readWhole(f, &data, &size, reason, reasonSize);
  if (result == kNpyOk) {
    result = parseNpyValues(data, size, map, reason, reasonSize);
    free(data);
  }
  return result;
}

}  // namespace

int readNpyValues(const char* path, NpyValues* map, char* reason, size_t reasonSize) {
  FILE* f = openMap(path, reason, reasonSize);
  if (f == nullptr) return kNpyCannotRead;
  const size_t size = regularSize(f);
  int result = size > 0 ? readRegular(f, size, map, reason, reasonSize) : -1;
  if (result == -1) result = readWholeValues(f, map, reason, reasonSize);
  fclose(f);
  return result;
}

int openNpyRows(const char* path, size_t bandBytes, NpyRows* rows, char* reason, size_t reasonSize) {
  FILE* f = openMap(path, reason, reasonSize);
  if (f == nullptr) return kNpyCannotRead;
  const size_t size = regularSize(f);
  Layout l{};
  const int judged = size > 0 ? judgeRegular(f, size, &l, reason, reasonSize) : -1;
  NpyRows r;
  if (judged == -1) {
    // Not a regular file (a pipe), or one that changed: read whole, its rows served from there.
    const int read = readWholeValues(f, &r.whole, reason, reasonSize);
    fclose(f);
    if (read != kNpyOk) return read;
    r.width = r.whole.width;
    r.height = r.whole.height;
    r.floats = r.whole.floats != nullptr;
  } else if (judged != kNpyOk) {
    fclose(f);
    return judged;
  } else {
    r.file = f;
    r.width = l.width;
    r.height = l.height;
    r.floats = l.itemBytes == 4;
  }
  assert(r.width >= 1 && r.height >= 1);  // parseLayout refuses smaller maps
  const size_t bandRows = bandBytes / (rowBytes(r) > 0 ? rowBytes(r) : 1);
  r.bandRows = bandRows < 1                               ? 1
               : bandRows > static_cast<size_t>(r.height) ? r.height
                                                          : static_cast<int>(bandRows);
  if (r.file != nullptr) {
    r.buffer = malloc(static_cast<size_t>(r.bandRows) * rowBytes(r) + 1);
    if (r.buffer == nullptr) {
      fclose(r.file);
      snprintf(reason, reasonSize, "is too large: no memory for %d of its rows", r.bandRows);
      return kNpyNoMemory;
    }
  }
  *rows = r;
  return kNpyOk;
}

int readNpyRows(NpyRows* rows, int count, const void** values, char* reason, size_t reasonSize) {
  assert(count >= 1 && count <= rows->bandRows && rows->next + count <= rows->height);
  if (rows->file == nullptr) {
    *values = static_cast<const unsigned char*>(rows->whole.block) +
              static_cast<size_t>(rows->next) * rowBytes(*rows);
  } else {
    const size_t bytes = static_cast<size_t>(count) * rowBytes(*rows);
    if (fread(rows->buffer, 1, bytes, rows->file) != bytes) {
      if (ferror(rows->file) != 0)
        snprintf(reason, reasonSize, "cannot be read: %s", strerror(errno));
      else
        snprintf(reason, reasonSize, "cannot be read: it was cut off while it was read");
      return kNpyCannotRead;
    }
    unsigned char more;
    if (rows->next + count == rows->height && fread(&more, 1, 1, rows->file) != 0) {
      snprintf(reason, reasonSize, "cannot be read: it grew while it was read");
      return kNpyCannotRead;
    }
    const Layout l{rows->width, count, rows->floats ? 4 : 8, 0, static_cast<size_t>(count) * rows->width * 2};
    NpyValues band;
    takeValues(rows->buffer, l, &band);
    *values = rows->buffer;
  }
  rows->next += count;
  return kNpyOk;
}

void closeNpyRows(NpyRows* rows) {
  if (rows->file != nullptr) fclose(rows->file);
  free(rows->buffer);
  freeNpyValues(&rows->whole);
  *rows = NpyRows{};
}

namespace {

template <typename T>
int writeMap(const char* path, const T* values, int width, int height, char* reason, size_t reasonSize) {
  if (values == nullptr || width < 1 || height < 1 || width > INT_MAX / 4 / height) {
    snprintf(reason, reasonSize, "cannot be written: a map is at least 1 x 1 and at most 2^29 pixels");
    return kNpyCannotWrite;
  }
  char header[128];
  int n = snprintf(header, sizeof header, "{'descr': '<f8', 'fortran_order': False, 'shape': (%d, %d, 2), }",
                   height, width);
  // Magic, version, length and header to a multiple of 64 bytes, the last a newline.
  const int total = (10 + n + 1 + 63) / 64 * 64;
  while (10 + n + 1 < total) header[n++] = ' ';
  header[n++] = '\n';
  char temporary[4096];
  if (snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >= static_cast<int>(sizeof temporary)) {
    snprintf(reason, reasonSize, "cannot be written: the name is too long");
    return kNpyCannotWrite;
  }
  const int fd = mkstemp(temporary);
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (f == nullptr) {
    snprintf(reason, reasonSize, "cannot be written: %s", strerror(errno));
    if (fd >= 0) close(fd);
    return kNpyCannotWrite;
  }
  unsigned char start[10] = {0x93,
                             'N',
                             'U',
                             'M',
                             'P',
                             'Y',
                             1,
                             0,
                             static_cast<unsigned char>(n & 0xff),
                             static_cast<unsigned char>(n >> 8)};
  bool ok = fwrite(start, 1, sizeof start, f) == sizeof start &&
            fwrite(header, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
  unsigned char block[8 * 1024];
  for (size_t k = 0; ok && k < count;) {
    size_t used = 0;
    for (; k < count && used < sizeof block; k++, used += 8) {
      const double v = values[k];
      uint64_t bits;
      memcpy(&bits, &v, sizeof bits);
      for (int b = 0; b < 8; b++) block[used + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    ok = fwrite(block, 1, used, f) == used;
  }
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temporary, path) != 0) {
    snprintf(reason, reasonSize, "cannot be written: %s", strerror(errno));
    remove(temporary);
    return kNpyCannotWrite;
  }
  return kNpyOk;
}

}  // namespace

int writeNpyMap(const char* path, const double* values, int width, int height, char* reason,
                size_t reasonSize) {
  return writeMap(path, values, width, height, reason, reasonSize);
}

int writeNpyMap(const char* path, const float* values, int width, int height, char* reason,
                size_t reasonSize) {
  return writeMap(path, values, width, height, reason, reasonSize);
}

void freeNpyValues(NpyValues* map) {
  free(map->block);
  *map = NpyValues{};
}

void freeNpyMap(NpyMap* map) {
  free(map->values);
  map->values = nullptr;
  map->width = 0;
  map->height = 0;
}
