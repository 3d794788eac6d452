# Sourced by the xdotool sessions (x11_*_test.sh): starts the program given as
# the script's first argument with a fresh settings base under the X server of
# DISPLAY, with helpers to act as a person would. Skips as x11_runs.sh does.
# Sets exe, base, config, pid and window; the program is stopped and the base
# removed on exit.
# shellcheck source=tests/ui/x11_runs.sh
. "$(dirname "${BASH_SOURCE[0]}")/x11_runs.sh"
config="$base/tavrin/Tavrin/config"

fail() {
  echo "FAILED: $*" >&2
  [ -f "$config/config.json" ] && cat "$config/config.json" >&2
  exit 1
}

# Points inside the window, relative to its top-left corner at display scale 1.
at() { xdotool mousemove --window "$window" "$1" "$2"; }
click_window() { at "$1" "$2"; sleep 0.1; xdotool click 1; sleep 0.3; }
# A press the watcher, which samples every 8 ms, cannot miss.
click_screen() {
  xdotool mousemove "$1" "$2"
  sleep 0.05
  xdotool mousedown 1
  sleep 0.04
  xdotool mouseup 1
}
press_key() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; sleep 0.3; }

XDG_CONFIG_HOME="$base" "$exe" &
pid=$!
window=$(timeout 20 xdotool search --sync --pid "$pid" --name '^Tavrin$' | head -n 1)
[ -n "$window" ] || fail "the window did not open"
sleep 1
