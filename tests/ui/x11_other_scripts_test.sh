#!/usr/bin/env bash
# The real program on an X server with a saved profile named "一二三" (one, two
# and three strokes), which the window's own face lacks: opening the Settings
# tab lists it, the window loads its glyphs from the system's faces between two
# frames and uploads the font texture again. Once with Vulkan and once with
# OpenGL (Vulkan's loader pointed at no driver). The name's three
# glyphs must show one, two and three strokes, where three replacement boxes
# would look alike; the window must go on drawing (back to the Clicker tab) and
# the program close with status 0 and no error.log.
#
# Usage: x11_other_scripts_test.sh path/to/tavrin. Needs DISPLAY, xdotool,
# ImageMagick's import, python3 and a face with those characters
# (scripts/install-deps.sh --test installs one); without them it exits with 77
# (skipped).
set -euo pipefail
# shellcheck source=tests/ui/x11_runs.sh
. "$(dirname "$0")/x11_runs.sh"
if [ -z "$(fc-list ':charset=4e00 4e8c 4e09' file 2>/dev/null)" ]; then
  echo "no face for 一二三: skipped"
  exit 77
fi
config="$base/tavrin/Tavrin/config"
mkdir -p "$config/profiles"
echo '{}' >"$config/profiles/一二三.json"

# The lit pixels of each glyph of the first text in the band of rows where the
# profile list's first name stands (window coordinates at scale 1), glyphs
# told apart by the dark columns between them.
glyph_weights() {
  import -window "$1" -depth 8 -crop 220x20+14+484 ppm:- | python3 "$(dirname "$0")/x11_pixels.py" glyphs
}

window_digest() { import -window "$1" -depth 8 rgb:- | md5sum | cut -d" " -f1; }

# Opens the window with `env` settings, shows the Settings tab, checks the
# name's glyphs and that the window still draws, then closes it.
check_with() {
  local label=$1
  shift
  env "$@" XDG_CONFIG_HOME="$base" TAVRIN_LOG_RENDERER=1 "$exe" 2>"$base/stderr" &
  pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --pid "$pid" --name '^Tavrin$' | head -n 1)
  [ -n "$window" ] || fail "$label: the window did not open"
  sleep 1
  xdotool mousemove --window "$window" 157 94 click 1  # the Settings tab
  sleep 1
  local weights settings
  weights=$(glyph_weights "$window")
  settings=$(window_digest "$window")
  echo "$label: lit pixels of 一, 二, 三: $weights"
  read -r one two three <<<"$weights"
  [ -n "${three:-}" ] || fail "$label: fewer than three glyphs in the profile list"
  if [ "$one" -ge "$two" ] || [ "$two" -ge "$three" ]; then
    fail "$label: the glyphs are not one, two and three strokes"
  fi
  xdotool mousemove --window "$window" 30 94 click 1  # the Clicker tab
  sleep 1
  [ "$(window_digest "$window")" != "$settings" ] || fail "$label: the window stopped drawing"
  kill "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "$label: the program ended with status $status"
  [ ! -e "$config/error.log" ] || fail "$label: error.log: $(cat "$config/error.log")"
  grep -q "^renderer: $label " "$base/stderr" || fail "$label: drawn by another renderer: $(cat "$base/stderr")"
}

check_with vulkan -u VK_ICD_FILENAMES
check_with opengl VK_ICD_FILENAMES=/nonexistent/icd.json
echo "the glyphs of 一二三 drawn by both renderers"
