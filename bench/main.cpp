// vorn_bench: times the library's operations and other libraries' on the same data, in one
// run, single-threaded, and closes with a table of ratios (project / peer, the two timed
// side by side in interleaved rounds), each project row labelled with a check of its result.
//
//   vorn_bench [--smoke] [--markdown] [--kernels=NAME] [--peers=BUILD] [Google Benchmark flags, e.g.
//              --benchmark_filter=mul]
//
// --smoke runs the small sizes with a very short minimum time (CI proves it runs).
// --markdown prints the closing table once more as a Markdown table.
// --kernels=NAME times the libraries' reference, baseline, avx2 or avx512 variant (Matrx's and
// the warp's) instead of the widest this processor has (the results are the same bits); the
// environment variable VORN_KERNELS=NAME does the same, as in any program of the project.
// A variant narrower than the processor's widest is timed against the peers as a processor
// of that kind would run them: Eigen, GLM and the library's fixed-size rows from their build
// for that instruction set, OpenBLAS with the matching core type, OpenCV without the wider
// paths it dispatches to (the report's first line says which). --peers=native, avx2 or
// baseline takes that build of the peers whatever the variant (to see what the choice
// changes).
// The exit status is 1 when a check failed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "vornvecmat.h"
#include "warp.h"

namespace {

std::string cpuModel() {
  FILE* f = fopen("/proc/cpuinfo", "r");
  std::string model = "unknown CPU";
  if (!f) return model;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "model name", 10) != 0) continue;
    const char* colon = strchr(line, ':');
    if (colon) {
      model = colon + 1 + (colon[1] == ' ');
      while (!model.empty() && (model.back() == '\n' || model.back() == ' ')) model.pop_back();
    }
    break;
  }
  fclose(f);
  return model;
}

// The peers' builds for one instruction set, and how the run-time peers are held to it.
struct PeerBuild {
  const char* name;
  const char* (*flags)();  // the compiler flags Eigen, GLM and the fixed-size rows were built with
  void (*eigen)(const BenchSizes&);
  void (*glm)(const BenchSizes&);
  void (*fixed)(const BenchSizes&);
  const char* blasCore;       // OPENBLAS_CORETYPE, or null for OpenBLAS's own choice
  const char* opencvWithout;  // OPENCV_CPU_DISABLE, or null for every path OpenCV has
};

const PeerBuild kNativePeers = {
    "native", peerFlagsNative, addEigenCasesNative, addGlmCasesNative, addVornFixedCasesNative,
    nullptr,  nullptr};
#if defined(VORN_PEERS_BASELINE)
const PeerBuild kBaselinePeers = {"baseline",
                                  peerFlagsBaseline,
                                  addEigenCasesBaseline,
                                  addGlmCasesBaseline,
                                  addVornFixedCasesBaseline,
                                  "Nehalem",
                                  "AVX,FP16,AVX2,FMA3,AVX512F,AVX512-SKX,AVX512-COMMON"};
#endif
#if defined(VORN_PEERS_AVX2)
const PeerBuild kAvx2Peers = {"avx2",
                              peerFlagsAvx2,
                              addEigenCasesAvx2,
                              addGlmCasesAvx2,
                              addVornFixedCasesAvx2,
                              "Haswell",
                              "AVX512F,AVX512-SKX,AVX512-COMMON"};
#endif

// The variant the run times: the one --kernels names, else the library's choice (which
// VORN_KERNELS caps); -1 when the name is none.
int timedVariant(int argc, char** argv) {
  const char* name = Matrx::kernels();
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--kernels=", 10) == 0) name = argv[i] + 10;
  return vornkernels::variantByName(name);
}

// The build --peers names, or null when none is named; exits when the name is no build here.
const PeerBuild* namedPeerBuild(int argc, char** argv) {
  const PeerBuild* const builds[] = {
    &kNativePeers,
#if defined(VORN_PEERS_BASELINE)
    &kBaselinePeers,
#endif
#if defined(VORN_PEERS_AVX2)
    &kAvx2Peers
#endif
  };
  const PeerBuild* named = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--peers=", 8) != 0) continue;
    named = nullptr;
    for (const PeerBuild* b : builds)
      if (strcmp(argv[i] + 8, b->name) == 0) named = b;
    if (!named) {
      fprintf(stderr, "vorn_bench: no %s build of the peers here (native; avx2 and baseline where built)\n",
              argv[i] + 8);
      exit(2);
    }
  }
  return named;
}

// The widest variant the processor runs gets the peers built for it; a narrower one the
// build of its instruction set (the reference's plain loops the baseline's).
const PeerBuild& peerBuildFor(int variant) {
  int widest = vornkernels::kReference;
  for (int v = vornkernels::kAvx512; v > vornkernels::kReference; v--)
    if (vornkernels::variantRuns(v)) {
      widest = v;
      break;
    }
  if (variant < 0 || variant >= widest) return kNativePeers;
#if defined(VORN_PEERS_AVX2)
  if (variant == vornkernels::kAvx2) return kAvx2Peers;
#endif
#if defined(VORN_PEERS_BASELINE)
  return kBaselinePeers;
#else
  return kNativePeers;  // built without the narrower peers (-DVORN_BENCH_VARIANT_PEERS=OFF)
#endif
}

std::string machineText(const PeerBuild& peers) {
  const char* without = getenv("OPENCV_CPU_DISABLE");
  const std::string opencvPaths = without && *without ? std::string("without ") + without : "with every path";
  char b[768];
  snprintf(b, sizeof b,
           "Machine: %s, %ld cores; compiler: %s; vorn %s kernels (warp %s); peers: Eigen, GLM and the "
           "fixed-size rows built %s%s (%s), %s, OpenCV %s.",
           cpuModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN),
#if defined(__clang__)
           "clang " __clang_version__,
#elif defined(__GNUC__)
           "g++ " __VERSION__,
#else
           "unknown",
#endif
           Matrx::kernels(), warpKernels(), peers.flags()[0] ? "with " : "with the compiler's default flags",
           peers.flags(), peers.name, blasDescription().c_str(), opencvPaths.c_str());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // OpenBLAS starts its thread pool when it is loaded, before main runs: unless told one
  // thread, it starts one per core, and those spin beside the timed rows. So the program
  // runs itself again with one thread asked for.
  // The core type is read at load time too: when OpenBLAS chose kernels older than the
  // processor, the run starts again with the right ones named (unless the caller named one).
  // A narrower variant than the processor's widest gets OpenBLAS's kernels and OpenCV's paths
  // for that instruction set, unless the caller named them.
  const PeerBuild* named = namedPeerBuild(argc, argv);
  const PeerBuild& peers = named ? *named : peerBuildFor(timedVariant(argc, argv));
  const char* threads = getenv("OPENBLAS_NUM_THREADS");
  const bool coreNamed = getenv("OPENBLAS_CORETYPE") != nullptr;
  const char* core = coreNamed ? nullptr : peers.blasCore ? peers.blasCore : blasBetterCore();
  const bool opencvNarrower = peers.opencvWithout && !getenv("OPENCV_CPU_DISABLE");
  if (!threads || strcmp(threads, "1") != 0 || core || opencvNarrower) {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    if (core && !peers.blasCore)
      fprintf(stderr,
              "vorn_bench: this OpenBLAS does not know the processor (it chose %s); running with %s\n",
              blasDescription().c_str(), core);
    if (core) setenv("OPENBLAS_CORETYPE", core, 1);
    if (opencvNarrower) setenv("OPENCV_CPU_DISABLE", peers.opencvWithout, 1);
#if defined(__linux__)
    execv("/proc/self/exe", argv);
#endif
    execvp(argv[0], argv);  // where /proc is missing; on failure go on, one thread set below
  }

  // A variant named in the environment that this build or processor lacks would leave the
  // widest below it; a run meant to time that variant says so instead.
  const char* wanted = getenv("VORN_KERNELS");
  if (wanted != nullptr && *wanted != '\0' &&
      vornkernels::variantByName(wanted) != vornkernels::variantByName(Matrx::kernels())) {
    fprintf(stderr, "vorn_bench: VORN_KERNELS=%s, but the library runs %s kernels here\n", wanted,
            Matrx::kernels());
    return 2;
  }

  bool smoke = false;
  bool markdown = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; i++) {
    if (i > 0 && strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (i > 0 && strcmp(argv[i], "--markdown") == 0) {
      markdown = true;
    } else if (i > 0 && strncmp(argv[i], "--peers=", 8) == 0) {
      // taken above
    } else if (i > 0 && strncmp(argv[i], "--kernels=", 10) == 0) {
      if (!Matrx::useKernels(argv[i] + 10) || !warpUseKernels(argv[i] + 10)) {
        fprintf(stderr, "vorn_bench: no %s kernels in this build or on this processor\n", argv[i] + 10);
        return 2;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

  blasUseOneThread();
  BenchSizes sizes = smoke ? smokeSizes() : fullSizes();
  sizes.workDir = ".";
  const std::string machine = machineText(peers);
  printf("%s\n", machine.c_str());

  peers.fixed(sizes);
  addVornCases(sizes);
  addBlasCases(sizes);
  addGslCases(sizes);
  peers.eigen(sizes);
  peers.glm(sizes);
  addIoCases(sizes);
  addWarpCases(sizes);
  addWarpMapCases(sizes);
  addModelCases(sizes);
#ifdef VORN_BENCH_PICTURE
  addPictureCases(sizes);
#endif
  registerCases(smoke ? 0.0005 : 0.3);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  timeSideBySide(smoke);
  const int failed = printTable(machine.c_str(), markdown);
  return failed ? 1 : 0;
}
