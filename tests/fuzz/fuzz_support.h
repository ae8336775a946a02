// Shared by the fuzz targets: the check that turns a wrong result into a finding, and,
// when not built with libFuzzer, a main() that replays inputs. Include it once per target.
#ifndef VORN_TESTS_FUZZ_SUPPORT_H
#define VORN_TESTS_FUZZ_SUPPORT_H

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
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

// Marks a helper of the harness whose loops run once per pixel or element (building what
// a result must be): coverage callbacks there would cost more than the code under test
// and tell the fuzzer nothing about it. Not inlined, which would instrument its body in
// the caller after all. The fuzzing build is always clang.
#if defined(VORN_LIBFUZZER) && defined(__clang__)
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage"), noinline))
#else
#define FUZZ_NO_COVERAGE
#endif

#ifndef VORN_LIBFUZZER
// Without libFuzzer: runs the target on every file named and every file in every folder
// named (in name order), then says how many ran.
// NOLINTNEXTLINE(misc-no-recursion): one level per nested folder of inputs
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

// NOLINTNEXTLINE(misc-definitions-in-headers): one fuzz target per program includes this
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
