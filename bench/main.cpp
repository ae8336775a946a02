// vorn_bench: times the library's operations and other libraries' on the same data, in one
// run, single-threaded, and closes with a table of ratios (project / peer, the two timed
// side by side in interleaved rounds), each project row labelled with a check of its result.
//
//   vorn_bench [--smoke] [--markdown] [--kernels=NAME] [Google Benchmark flags, e.g.
//              --benchmark_filter=mul]
//
// --smoke runs the small sizes with a very short minimum time (CI proves it runs).
// --markdown prints the closing table once more as a Markdown table.
// --kernels=NAME times the libraries' reference, baseline, avx2 or avx512 variant (Matrx's and
// the warp's) instead of the widest this processor has (the results are the same bits); the
// environment variable VORN_KERNELS=NAME does the same, as in any program of the project.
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

std::string machineText() {
  char b[512];
  snprintf(b, sizeof b, "Machine: %s, %ld cores; compiler: %s; vorn %s kernels (warp %s); %s.",
           cpuModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN),
#if defined(__clang__)
           "clang " __clang_version__,
#elif defined(__GNUC__)
           "g++ " __VERSION__,
#else
           "unknown",
#endif
           Matrx::kernels(), warpKernels(), blasDescription().c_str());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // OpenBLAS starts its thread pool when it is loaded, before main runs: unless told one
  // thread, it starts one per core, and those spin beside the timed rows. So the program
  // runs itself again with one thread asked for.
  // The core type is read at load time too: when OpenBLAS chose kernels older than the
  // processor, the run starts again with the right ones named (unless the caller named one).
  const char* threads = getenv("OPENBLAS_NUM_THREADS");
  const char* betterCore = getenv("OPENBLAS_CORETYPE") ? nullptr : blasBetterCore();
  if (!threads || strcmp(threads, "1") != 0 || betterCore) {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    if (betterCore) {
      fprintf(stderr,
              "vorn_bench: this OpenBLAS does not know the processor (it chose %s); running with %s\n",
              blasDescription().c_str(), betterCore);
      setenv("OPENBLAS_CORETYPE", betterCore, 1);
    }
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
  const std::string machine = machineText();
  printf("%s\n", machine.c_str());

  addVornFixedCases(sizes);
  addVornCases(sizes);
  addBlasCases(sizes);
  addGslCases(sizes);
  addEigenCases(sizes);
  addGlmCases(sizes);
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
