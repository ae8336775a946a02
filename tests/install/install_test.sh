#!/usr/bin/env bash
# The library as other projects take it. Every mode builds the consumer of consumer/ (a
# shared library of its own on vorn::vorn with <vorn/...> includes, and a program on that
# library and on the component targets with the headers' bare names) and runs it.
#
#   install_test.sh SOURCE_DIR CC CXX package PROGRAMS BUILD_DIR
#       installs the build in BUILD_DIR into a fresh prefix, then checks the consumer
#       through the CMake package and through pkg-config, the installed headers, the
#       programs named in PROGRAMS (comma-separated), the guide and a shared library's SONAME.
#   install_test.sh SOURCE_DIR CC CXX package PROGRAMS static|shared
#       the same for a fresh build of SOURCE_DIR with static or with shared libraries.
#   install_test.sh SOURCE_DIR CC CXX subproject - static|shared
#       a parent project (parent/) takes SOURCE_DIR with add_subdirectory: it sees only the
#       library's targets (parent/ checks that), and installing it installs none of vorn;
#       turning VORN_BUILD_EXAMPLES on in the parent gives it the examples.
set -eu
src=$1 cc=$2 cxx=$3 mode=$4 programs=$5 what=$6
here=$src/tests/install
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix dir" # a space in the path must not break any route
expected="2 4.5 3 1x1 10 20 30 255 | 1x1 20 5"
jobs=2

fail() {
  echo "$*"
  exit 1
}

# configure SOURCE BUILD [options...]: quiet unless it fails.
configure() {
  local s=$1 b=$2
  shift 2
  cmake -S "$s" -B "$b" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configuring $s failed"; }
}
build() {
  cmake --build "$1" -j "$jobs" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building $1 failed"; }
}
# run_consumer PROGRAM ROUTE: the consumer prints the expected line.
run_consumer() {
  local got
  got=$(env -u LD_LIBRARY_PATH "$1" "$work/$2.bmp") || fail "$2 consumer failed"
  [ "$got" = "$expected" ] || fail "$2 consumer printed '$got', expected '$expected'"
}
shared_flag() {
  case $1 in
    static) echo OFF ;;
    shared) echo ON ;;
    *) fail "static or shared, not '$1'" ;;
  esac
}

if [ "$mode" = subproject ]; then
  # The parent can still turn a part on by its option (configured only, not built).
  configure "$here/parent" "$work/parent-examples" -DVORN_SOURCE_DIR="$src" -DVORN_BUILD_EXAMPLES=ON
  configure "$here/parent" "$work/parent" -DVORN_SOURCE_DIR="$src" -DBUILD_SHARED_LIBS="$(shared_flag "$what")"
  build "$work/parent"
  run_consumer "$work/parent/consumer" "add_subdirectory"
  if [ "$what" = shared ]; then
    [ -n "$(find "$work/parent/vorn" -name 'libvornvecmat.so*')" ] || fail "BUILD_SHARED_LIBS=ON built no shared vornvecmat"
  fi
  cmake --install "$work/parent" --prefix "$prefix" >/dev/null
  installed=$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
  [ "$installed" = "./bin/consumer ./lib/libplugin.so " ] ||
    fail "installing the parent installed: $installed (expected only its own bin/consumer and lib/libplugin.so)"
  echo "sub-project test passed ($what libraries): only the library's targets, no install rules of vorn"
  exit 0
fi

[ "$mode" = package ] || fail "unknown mode '$mode'"
if [ -d "$what" ]; then
  built=$what
  kind="this build's"
else
  built=$work/vorn-build
  kind="fresh $what"
  configure "$src" "$built" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS="$(shared_flag "$what")" \
    -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCH=OFF
  build "$built"
fi
cmake --install "$built" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name vorn.pc)")
libdir=$(dirname "$pcdir")

# The CMake package.
configure "$here/consumer" "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix"
build "$work/cmake-build"
run_consumer "$work/cmake-build/consumer" "CMake"

# pkg-config: the same two sources, by hand. pkg-config escapes the space in the prefix;
# let the shell undo that escaping.
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs vorn)
rpath="-Wl,-rpath,\"$libdir\""
eval "\"$cxx\" -std=c++17 -fPIC -shared -o \"$work/libpcplugin.so\" \"$here/consumer/plugin.cpp\" $rpath $flags"
eval "\"$cxx\" -std=c++17 -o \"$work/pc-consumer\" \"$here/consumer/main.cpp\" -L\"$work\" -lpcplugin \
  -Wl,-rpath,\"$work\" $rpath $flags"
run_consumer "$work/pc-consumer" "pkg-config"

# Every installed header stands alone and is the same header under both of its names.
for header in "$prefix"/include/vorn/*.h; do
  name=$(basename "$header")
  printf '#include <vorn/%s>\n#include "%s"\nint main() { return 0; }\n' "$name" "$name" >"$work/header.cpp"
  eval "\"$cxx\" -std=c++17 -fsyntax-only -Wall -Wextra -Werror \"$work/header.cpp\" $flags" ||
    fail "the installed <vorn/$name> does not compile on its own"
done

# A shared library carries a SONAME that the installed files answer to.
for so in "$libdir"/libvornvecmat.so "$libdir"/libvornimage.so; do
  [ -e "$so" ] || continue
  soname=$(objdump -p "$so" | awk '$1 == "SONAME" { print $2 }')
  [ -n "$soname" ] || fail "$so has no SONAME"
  [ -e "$libdir/$soname" ] || fail "$so names $soname, which is not installed"
done

# The programs run from bin/ as installed, finding their libraries without help.
IFS=, read -r -a wanted <<<"$programs"
for program in "${wanted[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
bin=$prefix/bin
if [ -x "$bin/vorn-pattern" ]; then
  env -u LD_LIBRARY_PATH "$bin/vorn-pattern" "$work/pattern.bmp" || fail "the installed vorn-pattern failed"
fi
if [ -x "$bin/warp-bmp" ] && [ -e "$work/pattern.bmp" ]; then
  env -u LD_LIBRARY_PATH "$bin/warp-bmp" "$work/pattern.bmp" "$work/warped.bmp" rotate90 >/dev/null ||
    fail "the installed warp-bmp failed"
  [ "$(wc -c <"$work/warped.bmp")" = "$(wc -c <"$work/pattern.bmp")" ] || fail "warp-bmp wrote no 512 x 512 picture"
fi
if [ -x "$bin/vorn-convert" ] && [ -e "$work/pattern.bmp" ]; then
  env -u LD_LIBRARY_PATH "$bin/vorn-convert" "$work/pattern.bmp" "$work/converted.bmp" ||
    fail "the installed vorn-convert failed"
  cmp -s "$work/pattern.bmp" "$work/converted.bmp" || fail "vorn-convert changed a 24-bit BMP"
fi
if [ -x "$bin/vorn-edit" ]; then
  env -u LD_LIBRARY_PATH "$bin/vorn-edit" --version >/dev/null || fail "the installed vorn-edit failed"
fi
if [ -x "$bin/vorn" ] && command -v ldd >/dev/null; then
  missing=$(env -u LD_LIBRARY_PATH ldd "$bin/vorn" | grep 'not found' || true)
  [ -z "$missing" ] || fail "the installed viewer cannot find: $missing"
fi

cmp -s "$src/docs/library.md" "$prefix/share/doc/vorn/library.md" || fail "share/doc/vorn/library.md is not the guide"
echo "install test passed ($kind libraries): CMake package, pkg-config, headers, programs, guide"
