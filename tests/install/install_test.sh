#!/usr/bin/env bash
# Installs the built project into a temporary prefix, then builds and runs a consumer
# against it twice: through the CMake package and through pkg-config.
#   install_test.sh BUILD_DIR SOURCE_DIR CXX
set -eu
build=$1 src=$2 cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix dir"  # a space in the path must not break either route

cmake --install "$build" --prefix "$prefix" >/dev/null
expected="2 4.5 3 1x1 10 20 30 255"

cmake -S "$src/tests/install/consumer" -B "$work/cmake-build" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
got=$("$work/cmake-build/consumer" "$work/a.bmp") || { echo "CMake consumer failed"; exit 1; }
[ "$got" = "$expected" ] || { echo "CMake consumer printed '$got', expected '$expected'"; exit 1; }

libdir=$(dirname "$(find "$prefix" -name vorn.pc)")
flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs vorn)
# pkg-config escapes the space in the prefix; let the shell undo that escaping.
eval "\"$cxx\" -std=c++17 -o \"$work/pc-consumer\" \"$src/tests/install/consumer/main.cpp\" $flags"
got=$("$work/pc-consumer" "$work/b.bmp") || { echo "pkg-config consumer failed"; exit 1; }
[ "$got" = "$expected" ] || { echo "pkg-config consumer printed '$got', expected '$expected'"; exit 1; }
echo "install test passed: CMake package and pkg-config"
