#!/usr/bin/env bash
# The real program on an X server, started once as in an X11 session and once
# with XDG_SESSION_TYPE=wayland: only the second draws the Wayland warning, in
# the warning red, which nothing else in an idle window is drawn in (the main
# button is green until a run starts). Counts the red pixels of a screenshot.
#
# Usage: x11_wayland_warning_test.sh path/to/tavrin. Needs DISPLAY, xdotool,
# ImageMagick's import and python3; without them it exits with 77 (skipped).
set -euo pipefail
# shellcheck source=tests/ui/x11_runs.sh
. "$(dirname "$0")/x11_runs.sh"

# Pixels of the window within a small distance of RGB (200, 52, 40), which a
# renderer may round by a step or two.
red_pixels() {
  import -window "$1" -depth 8 ppm:- | python3 "$(dirname "$0")/x11_pixels.py" red
}

# Starts the program with `env` settings, waits past the first frames (the
# hotkey warning, also red, shows until the watcher has started) and sets
# `count` to the red pixels. In this shell, so that the trap ends the program.
count_with() {
  env "$@" XDG_CONFIG_HOME="$base" "$exe" &
  pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --pid "$pid" --name '^Tavrin$' | head -n 1)
  [ -n "$window" ] || fail "the window did not open"
  sleep 1.5
  count=$(red_pixels "$window")
  stop
}

count_with -u WAYLAND_DISPLAY XDG_SESSION_TYPE=x11
x11=$count
count_with -u WAYLAND_DISPLAY XDG_SESSION_TYPE=wayland
wayland=$count
echo "red pixels: $x11 in an X11 session, $wayland in a Wayland session"
[ "$x11" -eq 0 ] || fail "an idle window in an X11 session shows red"
# The warning's two lines of text hold far more than this many solid pixels.
[ "$wayland" -ge 100 ] || fail "no warning in a Wayland session"
echo "Wayland warning drawn only in a Wayland session"
