// Shared by the BMP fuzz targets: inputs as files the readers can open by name, what a
// reader owes an input judged from its header alone, the size guard, and the check of one
// read against a plain decoding of the bytes.
#ifndef VORN_TESTS_BMP_FUZZ_SUPPORT_H
#define VORN_TESTS_BMP_FUZZ_SUPPORT_H

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp.h"
#include "fuzz_support.h"

// A picture a reader would accept with more pixels than this is not read while fuzzing:
// filling a buffer of millions of pixels takes the reader's and the check's time without
// reaching any new code. Inputs a reader refuses always reach it, however large they say
// they are. Reading a large picture whole is a unit test (tests/image).
constexpr long long kFuzzPixels = 1LL << 16;

// A memory file with a name fopen takes (/proc/self/fd/N); one per `slot`, made once.
struct MemoryFile {
  int fd;
  char path[32];
};

inline const MemoryFile& memoryFile(int slot) {
  static MemoryFile files[2] = {{-1, {}}, {-1, {}}};
  MemoryFile& m = files[slot];
  if (m.fd < 0) {
    m.fd = memfd_create("vorn_fuzz", 0);
    FUZZ_CHECK(m.fd >= 0);
    snprintf(m.path, sizeof m.path, "/proc/self/fd/%d", m.fd);
  }
  return m;
}

// The input as the whole content of a memory file; gives its name. Written through the
// descriptor: no stdio stream is opened for it.
inline const char* inputFile(const uint8_t* data, size_t size) {
  const MemoryFile& m = memoryFile(0);
  FUZZ_CHECK(ftruncate(m.fd, 0) == 0);
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(m.fd, data + done, size - done, static_cast<off_t>(done));
    FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }
  return m.path;
}

// The size of a memory file.
inline long long memoryFileSize(int slot) {
  struct stat st;
  FUZZ_CHECK(fstat(memoryFile(slot).fd, &st) == 0);
  return st.st_size;
}

inline uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// What a reader owes an input: its result and, on success, the sides of its buffer.
struct ExpectedRead {
  int code;
  long long width;
  long long height;
};

inline long long pow2Above(long long n) {
  long long p = 1;
  while (p < n) p *= 2;
  return p;
}

// Judged from the header alone, as bmp.h states it (allocation aside); `pow2` for
// readBMPPow2. Its comparisons are the ones that decide a read, traced for the fuzzer
// here (the library's own are not: see CMakeLists.txt).
inline ExpectedRead expectedRead(const uint8_t* data, size_t size, bool pow2) {
  if (size < 54) return {kBmpCannotOpen, 0, 0};
  if (data[0] != 'B' || data[1] != 'M') return {kBmpNotBmp, 0, 0};
  if (le32(data + 30) != 0) return {kBmpCompressed, 0, 0};
  if ((data[28] | data[29] << 8) != 24) return {kBmpNot24Bit, 0, 0};
  long long width = static_cast<int32_t>(le32(data + 18));
  const long long height = static_cast<int32_t>(le32(data + 22));
  long long rows = height < 0 ? -height : height;
  if (width < 0 || rows > INT_MAX) return {kBmpUnsupported, 0, 0};
  if (pow2) {
    if (width > (1 << 30) || rows > (1 << 30)) return {kBmpUnsupported, 0, 0};
    width = pow2Above(width);
    rows = pow2Above(rows);
  }
  // Both sides are below 2^31 here, so their product fits; times 4 it might not.
  if (width * rows > INT_MAX / 4) return {kBmpUnsupported, 0, 0};
  return {kBmpOk, width, rows};
}

// Not traced: the bound is the harness's own, and a comparison traced here would steer the
// fuzzer towards the largest pictures it reads, the slowest inputs.
FUZZ_NO_COVERAGE inline bool tooLargeToFuzz(const ExpectedRead& want) {
  return want.code == kBmpOk && want.width * want.height > kFuzzPixels;
}

// The buffer a reader owes an accepted input (`bufWidth` x `bufHeight`, at least the
// file's sides): the stored picture, decoded byte by byte from the rows' offset (bytes
// 10-13, 54 when below), top-down files turned over, bytes past the end of the input read
// as zeros, placed in the lower-left corner of an opaque black buffer. The buffer is kept
// from call to call, so a picture costs no fresh pages.
FUZZ_NO_COVERAGE inline const std::vector<unsigned char>& expectedPicture(const uint8_t* data, size_t size,
                                                                          size_t bufWidth, size_t bufHeight) {
  static std::vector<unsigned char> out;
  out.resize(bufWidth * bufHeight * 4);
  // Opaque black: one pixel, then what is done copied on, doubling.
  static const unsigned char kBlack[4] = {0, 0, 0, 255};
  if (!out.empty()) memcpy(out.data(), kBlack, 4);
  for (size_t done = 4; done < out.size(); done *= 2)
    memcpy(&out[done], out.data(), std::min(done, out.size() - done));

  const size_t width = static_cast<int32_t>(le32(data + 18));
  const int32_t height = static_cast<int32_t>(le32(data + 22));
  const bool topDown = height < 0;
  const size_t rows = topDown ? -static_cast<long long>(height) : height;
  const uint32_t offsetField = le32(data + 10);
  const size_t rowsAt = offsetField >= 54 ? offsetField : 54;
  const size_t stride = (width * 3 + 3) / 4 * 4;
  for (size_t y = 0; width > 0 && y < rows; y++) {
    const size_t row = rowsAt + (topDown ? rows - 1 - y : y) * stride;
    if (row >= size) continue;
    const size_t stored = std::min(width * 3, size - row);  // the row's bytes the input holds
    unsigned char* pixel = &out[y * bufWidth * 4];
    for (size_t k = 0; k < stored; k++) pixel[k / 3 * 4 + 2 - k % 3] = data[row + k];  // B G R to R G B
  }
  return out;
}

// Runs `reader` on `path` (holding data[0, size)) and checks it against `want`: a failure
// must leave the out-parameters as they were; a success must give the sides wanted and the
// plain decoding, compared in one go.
inline void checkRead(int (*reader)(const char*, unsigned char**, int*, int*), const char* path,
                      const uint8_t* data, size_t size, const ExpectedRead& want) {
  unsigned char sentinel = 0;
  unsigned char* buffer = &sentinel;
  int width = -7, height = -9;
  const int code = reader(path, &buffer, &width, &height);
  FUZZ_CHECK(code == want.code);
  if (code != kBmpOk) {
    FUZZ_CHECK(buffer == &sentinel && width == -7 && height == -9);
    return;
  }
  FUZZ_CHECK(width == want.width && height == want.height);
  FUZZ_CHECK(buffer != nullptr && buffer != &sentinel);
  const std::vector<unsigned char>& picture = expectedPicture(data, size, width, height);
  FUZZ_CHECK(picture.empty() || memcmp(buffer, picture.data(), picture.size()) == 0);
  free(buffer);
}

#endif  // VORN_TESTS_BMP_FUZZ_SUPPORT_H
