#!/usr/bin/env bash
# The gallery's script makes its pictures: each one a PNG file (their bytes are not compared
# with stored copies; OpenCV's and ImageMagick's are made where those are installed).
#   gallery_test.sh PYTHON MODULE_DIR PATTERN_PROGRAM|"" SOURCE_DIR
set -eu
python=$1 module=$2 pattern=$3 source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$pattern" ] && "$pattern" "$work/pattern.bmp"
PYTHONPATH="$module" PYTHONDONTWRITEBYTECODE=1 "$python" "$source/scripts/gallery.py" "$work/out" "$work/pattern.bmp" >/dev/null
for name in zoneplate zoneplate-nearest zoneplate-bilinear zoneplate-bicubic zoneplate-lanczos \
  zoneplate-antialias points-before points-tps lens-distorted lens-undistorted; do
  file=$work/out/$name.png
  [ -s "$file" ] || { echo "gallery: $name.png was not made"; exit 1; }
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "gallery: $name.png is no PNG"; exit 1; }
done
echo "gallery: $(ls "$work/out" | wc -l) pictures made"
