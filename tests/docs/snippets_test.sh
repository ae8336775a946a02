#!/usr/bin/env bash
# Every ```cpp block of a guide compiles, warning-free, against the headers it describes.
# A block is the body of main(), with the library's headers and <cstdio>, <cstdlib> included.
#   snippets_test.sh GUIDE.md CXX INCLUDE_DIR...
set -eu
guide=$1 cxx=$2
shift 2
includes=()
for d in "$@"; do includes+=(-I "$d"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v dir="$work" '
  /^```cpp[ \t]*$/ { n++; file = sprintf("%s/snippet%d.cpp", dir, n)
                     printf "#include <cstdio>\n#include <cstdlib>\n#include \"bmp.h\"\n#include \"vornvecmat.h\"\n#include \"warp.h\"\n#include \"models.h\"\n" > file
                     printf "int main() {\n#line %d\n", NR + 1 > file; next }
  /^```/ && file != "" { print "return 0;\n}" > file; close(file); file = ""; next }
  file != "" { print > file }
' "$guide"

count=0 failed=0
for f in "$work"/snippet*.cpp; do
  [ -e "$f" ] || break
  count=$((count + 1))
  # #line makes the compiler's messages point into the guide itself.
  sed -i "s|^#line \([0-9]*\)$|#line \1 \"$guide\"|" "$f"
  "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror "${includes[@]}" "$f" || failed=$((failed + 1))
done
[ "$count" -gt 0 ] || { echo "no cpp blocks in $guide"; exit 1; }
[ "$failed" -eq 0 ] || { echo "$failed of $count code blocks in $guide do not compile"; exit 1; }
echo "all $count code blocks of $guide compile"
