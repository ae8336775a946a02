// The input values of the bench: the same for every row of a work item and size, and the
// same from run to run (a fixed generator seeded from the data's name).
#ifndef VORN_BENCH_DATA_H
#define VORN_BENCH_DATA_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A rows x cols matrix, column by column (element (i, j) at v[i + j * rows]), the layout
// of Matrx, Eigen's default, BLAS and LAPACK.
struct BenchMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<double> v;

  double at(int i, int j) const { return v[i + static_cast<size_t>(j) * rows]; }
};

// The arrays of the fixed-size rows, on both sides of a pairing, start on a cache line.
// With malloc's 16-byte alignment, where each array happened to start decided whose
// vector loads and stores split cache lines, and that moved the Vec3 products' ratio to
// GLM by up to a tenth from one run to the next.
template <typename T>
struct CacheLineAllocator {
  typedef T value_type;
  CacheLineAllocator() = default;
  template <typename U>
  explicit CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = nullptr;
    if (posix_memalign(&p, 64, n * sizeof(T) > 0 ? n * sizeof(T) : 1) != 0) abort();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { free(p); }
  bool operator==(const CacheLineAllocator&) const { return true; }
  bool operator!=(const CacheLineAllocator&) const { return false; }
};
template <typename T>
using LineAlignedVector = std::vector<T, CacheLineAllocator<T>>;

// count values uniform in [-1, 1), from a generator seeded by `name`.
std::vector<double> uniformValues(size_t count, const std::string& name);
// A matrix of such values; `name` tells the data apart ("mul A 512").
BenchMatrix benchMatrix(const std::string& name, int rows, int cols);
// The 3 x 3 matrix the mesh rows apply again and again: a rotation, so the positions stay
// bounded (and clear of subnormal numbers) however often it is applied.
std::vector<double> meshRotation();
// count bytes from the same generator.
std::vector<unsigned char> randomBytes(size_t count, const std::string& name);

// The BMP files of the read and write rows, in `dir`: the picture (side x side pixels of
// random colour) as an RGBA buffer, and the path of that picture's 24-bit file, written
// on first use by the plain writer and removed at exit. Each writer row gets its own path.
const std::vector<unsigned char>& benchPicture(int side);
const std::string& benchBmpFile(const std::string& dir, int side);
std::string benchOutputFile(const std::string& dir, const std::string& who);
// The path of the file `name` in `dir`, removed at exit.
std::string benchFile(const std::string& dir, const std::string& name);
// The whole content of a file (empty when it cannot be read).
std::vector<unsigned char> fileBytes(const std::string& path);

#endif  // VORN_BENCH_DATA_H
