#!/usr/bin/env bash
# The library's two files dropped into a project of one's own: compiled alone, with no flags
# of ours, by g++ and clang++ at -O2 and at -O3 -march=native (and once with VORN_NO_SIMD,
# once as by a compiler without GCC's and Clang's extensions),
# together with probe.cpp, a program that uses only the header. Every build must run each
# variant to the reference's bits and print the same digest as the CMake build's probe
# (PROBE), and no object file may hold a fused multiply-add.
#   drop_in_test.sh SOURCE_ROOT PROBE WORK_DIR
set -u
src=$1
cmake_probe=$2
work=$3
mkdir -p "$work"
lib="$src/vecmat/vornvecmat.cpp"
probe="$src/tests/vecmat/drop_in/probe.cpp"

want=$("$cmake_probe") || { echo "the CMake build's probe failed:"; echo "$want"; exit 1; }
want=$(printf '%s\n' "$want" | grep '^digest')
echo "CMake build: $want"

builds=()
for cxx in g++ clang++; do
  if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "$cxx is not installed: its builds are not tested"
    continue
  fi
  builds+=("$cxx|-O2" "$cxx|-O3 -march=native")
done
builds+=("g++|-O2 -DVORN_NO_SIMD")
# As a compiler that has neither GCC's nor Clang's pragmas and extensions would build them
# (the standard pragma, the plain path). Without __GNUC__ the C library's optimised inline
# functions do not compile, hence -O0.
builds+=("g++|-O0 -U__GNUC__")

# Compile every build at once; each gets its own folder.
n=0
for b in "${builds[@]}"; do
  cxx=${b%%|*}
  flags=${b#*|}
  dir="$work/build$n"
  mkdir -p "$dir"
  # shellcheck disable=SC2086  # the flags are separate words
  ( $cxx $flags -I"$src/vecmat" -c "$lib" -o "$dir/vornvecmat.o" &&
    $cxx $flags -I"$src/vecmat" -c "$probe" -o "$dir/probe.o" &&
    $cxx "$dir/vornvecmat.o" "$dir/probe.o" -o "$dir/probe" ) >"$dir/log" 2>&1 &
  n=$((n + 1))
done
wait

failed=0
n=0
for b in "${builds[@]}"; do
  dir="$work/build$n"
  n=$((n + 1))
  name="${b%%|*} ${b#*|}"
  if [ ! -x "$dir/probe" ]; then
    echo "FAIL $name: does not build"
    cat "$dir/log"
    failed=1
    continue
  fi
  fused=$(objdump -d "$dir/vornvecmat.o" "$dir/probe.o" | grep -c -E '\svfn?m(add|sub)[0-9a-z]*\s')
  out=$("$dir/probe")
  status=$?
  got=$(printf '%s\n' "$out" | grep '^digest')
  variants=$(printf '%s\n' "$out" | grep '^variants')
  if [ "$status" -ne 0 ] || [ "$got" != "$want" ] || [ "$fused" -ne 0 ]; then
    echo "FAIL $name: $variants; $got; $fused fused multiply-adds in the object code"
    failed=1
  else
    echo "ok   $name: $variants; the same digest; no fused multiply-add"
  fi
done

# Built with VORN_NO_SIMD, the library's source holds no vector extensions, target
# attributes or intrinsics.
extensions=$(g++ -E -DVORN_NO_SIMD -I"$src/vecmat" "$lib" |
  grep -c -E '__attribute__ *\(\( *(vector_size|target)|__builtin_cpu|immintrin|__m(128|256|512)')
if [ "$extensions" -ne 0 ]; then
  echo "FAIL VORN_NO_SIMD: $extensions lines of vector extensions, target attributes or intrinsics"
  failed=1
fi
exit $failed
