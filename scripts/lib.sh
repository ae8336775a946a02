# Shared by the project's scripts: package installation and the build.
# shellcheck shell=bash

VORN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Parallel build and test jobs: VORN_JOBS from the environment, else one per core.
VORN_JOBS=${VORN_JOBS:-$(nproc 2>/dev/null || echo 2)}
case $VORN_JOBS in
  '' | *[!0-9]* | 0)
    echo "VORN_JOBS must be a whole number of jobs above 0, not '$VORN_JOBS'" >&2
    exit 2
    ;;
esac

# Packages to build and run the viewer (stb_image and zlib: the picture converter scripts/run
# uses).
VORN_RUN_PACKAGES=(g++ make ninja-build cmake pkg-config freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri libstb-dev
  zlib1g-dev)
# Packages the tests add: GoogleTest, a headless X server with tools to drive and capture
# it, the independent references the tests compare against, clang++ (the library's two
# files are also compiled as a user would, by g++ and by clang++), and qemu-user, which
# runs the tests of the per-processor variants as on older processors (scripts/emulated).
VORN_TEST_PACKAGES=(googletest libgtest-dev xvfb xauth xdotool x11-apps imagemagick libstb-dev zlib1g-dev
  liblapack-dev clang libopencv-imgproc-dev qemu-user)
# Packages of the benchmark (scripts/bench; scripts/test installs them too, so CI builds
# and smoke-runs it): Google Benchmark and the peer libraries it is timed against.
VORN_BENCH_PACKAGES=(g++ make ninja-build cmake pkg-config libbenchmark-dev libopenblas-dev libgsl-dev libeigen3-dev
  libglm-dev libstb-dev zlib1g-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-shape-dev imagemagick)
# Packages of the source checks: scripts/lint (clang-tidy) and scripts/format.
VORN_LINT_PACKAGES=(clang-tidy clang-format)
# Packages scripts/fuzz adds: clang with libFuzzer and the sanitizer runtimes.
VORN_FUZZ_PACKAGES=(cmake make ninja-build clang libclang-rt-14-dev libstb-dev zlib1g-dev)
# The reference documentation (scripts/docs); the tests build it too.
VORN_DOCS_PACKAGES=(doxygen)
VORN_TEST_PACKAGES+=("${VORN_DOCS_PACKAGES[@]}")
# The Python module vorn (python/; pip install . builds it too), and what its tests compare
# it with: OpenCV's and scikit-image's warps on the same arrays.
VORN_PYTHON_PACKAGES=(python3-dev python3-pybind11 python3-numpy python3-setuptools python3-pip)
VORN_TEST_PACKAGES+=("${VORN_PYTHON_PACKAGES[@]}" python3-pytest python3-opencv python3-skimage)

# vorn_pick_generator: fresh build folders (and the ones the install tests make) take Ninja
# when it is installed. Ninja compiles a target's sources while the libraries it links are
# still being built, where Make waits for each library first: on two cores a sanitizer build
# of the fuzz targets took 114 s instead of 154, since the library's source no longer
# compiles alone. A folder that exists keeps the generator it was made with.
vorn_pick_generator() {
  if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then
    export CMAKE_GENERATOR=Ninja
  fi
}

# vorn_need_packages PKG...: installs the missing ones (as root), or prints the exact
# command to run and stops.
vorn_need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    vorn_install_packages "${missing[@]}"
  fi
  vorn_pick_generator
}

# vorn_install_packages PKG...: installs them (as root), or prints the exact command to run
# and stops.
vorn_install_packages() {
  local missing=("$@")
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  if [ -z "${VORN_APT_UPDATED:-}" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq || exit 1
    export VORN_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
    echo "apt-get install failed for: ${missing[*]}"
    exit 1
  }
}

# vorn_build DIR [cmake options...]: configures (once) and builds the project in DIR.
vorn_build() {
  local dir=$1
  shift
  cmake -S "$VORN_ROOT" -B "$dir" "$@" >/dev/null || exit 1
  cmake --build "$dir" -j "$VORN_JOBS" || exit 1
}

# vorn_build_targets DIR "TARGET..." [cmake options...]: configures DIR with the options
# when it has no build yet (a build folder keeps its settings), then builds only the targets.
vorn_build_targets() {
  local dir=$1 targets=$2
  shift 2
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$VORN_ROOT" -B "$dir" "$@" >/dev/null || exit 1
  fi
  # shellcheck disable=SC2086 # the targets are words
  cmake --build "$dir" -j "$VORN_JOBS" --target $targets || exit 1
}

# vorn_build_and_test DIR [cmake options...]: builds in DIR, then runs its tests in parallel.
vorn_build_and_test() {
  vorn_build "$@"
  (cd "$1" && ctest --output-on-failure -j "$VORN_JOBS")
}

# vorn_stage TITLE COMMAND...: runs one stage of a script, reports its time, and stops the
# script when the stage fails.
vorn_stage() {
  local title=$1 start=$SECONDS
  shift
  echo "=== $title"
  if ! ("$@"); then
    echo "=== $title: FAILED after $((SECONDS - start)) s"
    exit 1
  fi
  echo "=== $title: passed in $((SECONDS - start)) s"
}
