#!/usr/bin/env bash
# The README's picture of the viewer, made by the viewer itself: start it on a headless X
# server with the demo picture, press "h" once and then "s", and convert the screenshot.bmp
# it saves into a PNG.
#   screenshot_test.sh VIEWER DEMO_PICTURE_TOOL OUT.png
set -u
viewer=$(realpath "$1") demo=$(realpath "$2") png=$3
work=$(mktemp -d)
xvfb_pid="" viewer_pid=""
cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null && wait "$viewer_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "screenshot: $*"
  [ -s "$work/viewer.log" ] && { echo "viewer output:"; cat "$work/viewer.log"; }
  exit 1
}

# until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds or time runs out.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

"$demo" "$work/image.bmp" || fail "the demo picture could not be written"

# A display of our own, with a black root window: the server picks a free number and
# writes it to fd 3.
Xvfb -displayfd 3 -screen 0 640x560x24 -br -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
until_true 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
screen() { xwd -root -silent | md5sum; }
blank=$(screen)

(cd "$work" && exec "$viewer") >"$work/viewer.log" 2>&1 &
viewer_pid=$!
window_found() {
  kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended"
  win=$(xdotool search --name "VORN Starter Code" 2>/dev/null | head -n1) && [ -n "$win" ]
}
until_true 20 window_found || fail "the viewer's window did not appear"
# A window that has just been mapped may refuse the focus once; ask again until it takes it.
focused() { xdotool windowfocus --sync "$win" 2>/dev/null; }
until_true 20 focused || fail "the viewer's window cannot be focused"

# One key at a time, each once the screen shows that the viewer is ready for it.
drawn() { [ "$(screen)" != "$blank" ]; }
until_true 20 drawn || fail "the viewer drew nothing"
before=$(screen)
xdotool key h
changed() { [ "$(screen)" != "$before" ]; }
until_true 20 changed || fail "the window did not change after h"

xdotool key s
# 54 header bytes and 512 rows of 512 pixels of 3 bytes.
complete() { [ "$(stat -c %s "$work/screenshot.bmp" 2>/dev/null)" = 786486 ]; }
until_true 20 complete || fail "no complete screenshot.bmp after s"

mkdir -p "$(dirname "$png")"
# -strip and no time chunks: the same screenshot gives the same PNG file, byte for byte.
convert "$work/screenshot.bmp" -strip -define png:exclude-chunks=date,time "$png" || fail "convert failed"
colours=$(identify -format %k "$png")
[ "$colours" -gt 100 ] || fail "the screenshot has only $colours colours: the picture is missing"
echo "screenshot: $png ($(identify -format '%wx%h' "$png"), $colours colours)"
