// Shared by the BMP fuzz targets: inputs as files the readers can open by name, the size
// guard, the checks, and, when not built with libFuzzer, a main() that replays inputs.
// Include it once per target, after <cstdint>.
#ifndef VORN_TESTS_FUZZ_SUPPORT_H
#define VORN_TESTS_FUZZ_SUPPORT_H

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A failed check is a finding: it aborts, so libFuzzer saves the input and the replay fails.
#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                      \
    }                                                                               \
  } while (0)

// A memory file with a name fopen takes (/proc/self/fd/N); one per `slot`, made once.
inline const char* memoryFile(int slot) {
  static int fds[2] = {-1, -1};
  static char paths[2][32];
  if (fds[slot] < 0) {
    fds[slot] = memfd_create("vorn_fuzz", 0);
    FUZZ_CHECK(fds[slot] >= 0);
    snprintf(paths[slot], sizeof paths[slot], "/proc/self/fd/%d", fds[slot]);
  }
  return paths[slot];
}

// The input as the whole content of a memory file; gives its name.
inline const char* inputFile(const uint8_t* data, size_t size) {
  const char* path = memoryFile(0);
  FILE* f = fopen(path, "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(size == 0 || fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(fclose(f) == 0);
  return path;
}

inline uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The width and row count the header declares, or false when the input is too short to say.
inline bool declaredSize(const uint8_t* data, size_t size, long long* width, long long* rows) {
  if (size < 26) return false;
  *width = static_cast<int32_t>(le32(data + 18));
  const long long height = static_cast<int32_t>(le32(data + 22));
  *rows = height < 0 ? -height : height;
  return true;
}

inline long long pow2Above(long long n) {
  long long p = 1;
  while (p < n) p *= 2;
  return p;
}

// The result a reader owes these bytes, judged from the header alone (allocation aside).
inline int expectedCode(const uint8_t* data, size_t size, bool pow2) {
  long long width, rows;
  if (size < 54 || !declaredSize(data, size, &width, &rows)) return -1;
  if (le32(data + 30) != 0) return -2;
  if ((data[28] | data[29] << 8) != 24) return -3;
  if (width < 0 || rows > INT_MAX) return -4;
  if (pow2) {
    if (width > (1 << 30) || rows > (1 << 30)) return -4;
    width = pow2Above(width);
    rows = pow2Above(rows);
  }
  return width * rows * 4 > INT_MAX ? -4 : 0;
}

// Inputs whose buffer would exceed 2^26 pixels are skipped, so the fuzzer spends its time on
// parsing rather than on filling huge buffers (the readers themselves accept them).
inline bool tooLargeToFuzz(const uint8_t* data, size_t size, bool pow2) {
  long long width, rows;
  if (!declaredSize(data, size, &width, &rows) || width < 0) return false;
  if (pow2) {
    width = pow2Above(width);
    rows = pow2Above(rows);
  }
  return width * rows > (1LL << 26);
}

// A row of `width` opaque black pixels, to compare whole rows with.
inline std::vector<unsigned char> opaqueBlackRow(long long width) {
  std::vector<unsigned char> row(static_cast<size_t>(width) * 4, 0);
  for (size_t i = 3; i < row.size(); i += 4) row[i] = 255;
  return row;
}

#ifndef VORN_LIBFUZZER
// Without libFuzzer: runs the target on every file named and every file in every folder
// named (in name order), then says how many ran.
inline void replay(const std::string& path, int* count) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    exit(1);
  }
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    FUZZ_CHECK(dir != nullptr);
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) replay(path + "/" + name, count);
    return;
  }
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  FUZZ_CHECK(f != nullptr);
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  (*count)++;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  int count = 0;
  for (int i = 1; i < argc; i++) replay(argv[i], &count);
  printf("%d inputs replayed\n", count);
  return count > 0 ? 0 : 1;
}
#endif

#endif  // VORN_TESTS_FUZZ_SUPPORT_H
