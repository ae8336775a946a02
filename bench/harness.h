// The bench's registry of timed rows, the sizes of a run, and the closing ratio table.
//
// Every row is one work item at one size, run either by this project ("vorn") or by a
// peer. All rows of a work item and size use the same input values (data.h). A row's
// call is timed in batches large enough to dwarf the clock; each batch gives one sample
// of the time per call. The table's ratios come from a second timing, with each library
// row and each of its peers taking turns (timeSideBySide).
#ifndef VORN_BENCH_HARNESS_H
#define VORN_BENCH_HARNESS_H

#include <functional>
#include <string>
#include <vector>

// The sizes of one run: the full set, or the small ones for the CI smoke.
struct BenchSizes {
  bool smoke = false;
  std::vector<int> mul;                   // n x n times n x n
  std::vector<int> invert;                // n x n, also gaussJordan with one column
  std::vector<std::pair<int, int>> svd;   // rows, columns
  std::vector<std::pair<int, int>> conv;  // n x n signal by k x k kernel
  int fixedCount = 0;                     // Mat3/Mat4 products and Vec3::mul per call
  int meshSide = 0;                       // Mesh::transform of side x side vertices
  int bmpSide = 0;                        // readBMP / writeBMP of side x side pixels
  std::string workDir;                    // where the BMP files are written
};

BenchSizes fullSizes();
BenchSizes smokeSizes();

// Labels used in the rows, so the table can pair them.
std::string squareLabel(int n);        // "512"
std::string shapeLabel(int m, int n);  // "300x100"
std::string convLabel(int n, int k);   // "512^2*5^2"

// Adds a row. `call` runs the operation once. A project row may give `check`, run once
// before its timing: it computes the result and says how it compares with the reference
// (for example "bits = plain"), starting with "FAIL" when it does not match.
void addCase(const std::string& item, const std::string& size, const std::string& who, bool project,
             std::function<void()> call, std::function<std::string()> check = {});

// Registers every row with Google Benchmark ("item/size/who"), with the given minimum
// time per row. A row that runs (its name matches the filter) first runs its check.
void registerCases(double minSeconds);

// Times every pairing the table shows side by side, after the Google Benchmark runs: the
// project row and the peer take turns in interleaved rounds of their own (interleave.h),
// each turn batches of calls as in its own run; a pairing is timed only when both its
// rows ran. The table's ratios and times then come from these rounds.
void timeSideBySide(bool smoke);

// Prints the ratio table with the targets (once more as Markdown when asked); returns the
// number of failed checks.
int printTable(const char* machine, bool markdown);

// Each file of cases adds its rows.
void addVornCases(const BenchSizes& s);
void addBlasCases(const BenchSizes& s);
void addGslCases(const BenchSizes& s);
void addIoCases(const BenchSizes& s);
void addWarpCases(const BenchSizes& s);
void addModelCases(const BenchSizes& s);    // point models
void addWarpMapCases(const BenchSizes& s);  // maps and meshes
void addPictureCases(const BenchSizes& s);  // where the picture tools are built

// The rows compiled once for each instruction set a run can time (bench/CMakeLists.txt):
// Eigen's, GLM's and the library's fixed-size rows. Each build's entry points carry its
// name (addEigenCasesAvx2, ...); the file being compiled names its own by VORN_PEER_ENTRY.
#define VORN_PEER_ROWS(build)                         \
  void addEigenCases##build(const BenchSizes& s);     \
  void addGlmCases##build(const BenchSizes& s);       \
  void addVornFixedCases##build(const BenchSizes& s); \
  const char* peerFlags##build(); /* the flags the build was compiled with */
VORN_PEER_ROWS(Native)
VORN_PEER_ROWS(Avx2)
VORN_PEER_ROWS(Baseline)
#undef VORN_PEER_ROWS
#define VORN_PEER_JOIN2(name, build) name##build
#define VORN_PEER_JOIN(name, build) VORN_PEER_JOIN2(name, build)
#define VORN_PEER_ENTRY(name) VORN_PEER_JOIN(name, VORN_PEER_BUILD)

// What the peers report about themselves (OpenBLAS core and threads), for the header.
std::string blasDescription();
void blasUseOneThread();
// The OpenBLAS core type to ask for when its own choice is older than this processor
// (it did not know the model), or nullptr when its choice stands.
const char* blasBetterCore();

#endif  // VORN_BENCH_HARNESS_H
