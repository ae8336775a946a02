/*
 * Makes the bench's inputs repeatable and its files temporary. A name is hashed to a seed, and the
 * generator stepped from it fills matrices, byte buffers and the picture, so equal names and
 * counts give equal data. Functions that hand out a path also list it for deletion at exit.
 */
#include "data.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plain.h"

namespace {

// FNV-1a of the name, then splitmix64: cheap, well mixed and identical on every machine.
uint64_t seedOf(const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The state moves on by a fixed step; the scrambling works on a copy and never feeds back into it.
uint64_t next(uint64_t& s) {
  uint64_t z = (s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<double> uniformValues(size_t count, const std::string& name) {
  uint64_t s = seedOf(name);
  std::vector<double> v(count);
  // 53 random bits scaled to [0, 2), then shifted: exact, and never 1.0.
  for (double& x : v) x = static_cast<double>(next(s) >> 11) * 0x1.0p-52 - 1.0;
  return v;
}

BenchMatrix benchMatrix(const std::string& name, int rows, int cols) {
  BenchMatrix m;
  m.rows = rows;
  m.cols = cols;
  m.v = uniformValues(static_cast<size_t>(rows) * cols, name);
  return m;
}

std::vector<unsigned char> randomBytes(size_t count, const std::string& name) {
  uint64_t s = seedOf(name);
  std::vector<unsigned char> b(count);
  for (size_t i = 0; i < count; i += 8) {
    uint64_t r = next(s);
    // Shifting takes the low byte first, whatever the machine's byte order. A count of 10 draws
    // twice and uses 2 bytes of the second value.
    for (size_t k = 0; k < 8 && i + k < count; k++) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  return b;
}

std::vector<double> meshRotation() {
  const double c = cos(0.3), s = sin(0.3);
  // Column by column: a turn of 0.3 radians about the third axis.
  return {c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0};
}

namespace {

std::vector<std::string>& filesToRemove() {
  static std::vector<std::string> files;
  return files;
}

void removeFiles() {
  for (const std::string& f : filesToRemove()) remove(f.c_str());
}

void removeAtExit(const std::string& path) {
  // The emptiness test registers the handler only once. It also constructs the list before atexit
  // is called, and exit work runs in reverse order, so removeFiles still finds the list alive.
  if (filesToRemove().empty()) atexit(removeFiles);
  filesToRemove().push_back(path);
}

}  // namespace

// The first call's side fixes the picture; later calls return that one whatever side they pass.
const std::vector<unsigned char>& benchPicture(int side) {
  static std::vector<unsigned char> rgba;
  if (rgba.empty()) {
    rgba = randomBytes(static_cast<size_t>(side) * side * 4, "picture");
    for (size_t t = 3; t < rgba.size(); t += 4) rgba[t] = 255;
  }
  return rgba;
}

const std::string& benchBmpFile(const std::string& dir, int side) {
  static std::string path;
  if (path.empty()) {
    path = dir + "/vorn_bench_picture.bmp";
    std::vector<unsigned char> bytes;
    plainWriteBmp(benchPicture(side).data(), side, side, bytes);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
      fprintf(stderr, "vorn_bench: cannot write %s\n", path.c_str());
      exit(2);
    }
    removeAtExit(path);
  }
  return path;
}

std::string benchOutputFile(const std::string& dir, const std::string& who) {
  std::string name;
  // Spaces and punctuation become underscores, so "a b" and "a+b" would share one path.
  for (char c : who) name += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
  std::string path = dir + "/vorn_bench_out_" + name + ".bmp";
  removeAtExit(path);
  return path;
}

std::string benchFile(const std::string& dir, const std::string& name) {
  std::string path = dir + "/" + name;
  removeAtExit(path);
  return path;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
  std::vector<unsigned char> b;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return b;
  unsigned char chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + got);
  fclose(f);
  return b;
}
