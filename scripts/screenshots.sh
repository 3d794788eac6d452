#!/usr/bin/env bash
# Takes the README's screenshots from the real program on a private virtual
# display, each with a fresh settings folder:
#   docs/screenshot-clicker-dark.png   the window as it first opens (default settings)
#   docs/tab-{clicker,sequence,settings}-{dark,light}.png
#                                      each tab on example settings (a fixed point,
#                                      a sequence of clicks, keys and a scroll, two
#                                      saved profiles, one with a hotkey),
#                                      its tab clicked as a person would
#   docs/screenshot-windows-wine.png   tavrin.exe as it first opens, under wine
#                                      with a fresh prefix of its own
# Installs ImageMagick (for `import`) on first use; the build and the tests do
# not need it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out_dir=${1:-"$root/docs"}
exe=${TAVRIN_EXE:-"$root/build/tavrin"}  # another build: TAVRIN_EXE=path
if ! command -v import >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 \
    install -y -q --no-install-recommends imagemagick >/dev/null
fi
[ -x "$exe" ] || "$root/scripts/build.sh"
windows_exe=${TAVRIN_WINDOWS_EXE:-"$root/build-win/tavrin.exe"}
[ -f "$windows_exe" ] || "$root/scripts/build-windows.sh"

# Where the tab labels sit in the window at display scale 1 (window-relative
# points): the tab bar is the row below the main button and the status row.
tab_y=94
declare -A tab_x=([clicker]=30 [sequence]=91 [settings]=157)

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
config_home=
pid=
wine_prefix=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$wine_prefix" ] && WINEPREFIX="$wine_prefix" wineserver -k 2>/dev/null || true
  stop_xvfb
  [ -n "$config_home" ] && rm -rf "$config_home"
  [ -n "$wine_prefix" ] && rm -rf "$wine_prefix"
}
trap cleanup EXIT
start_xvfb
mkdir -p "$out_dir"

seed_settings() {  # $1 = folder, $2 = true for dark
  local config="$1/tavrin/Tavrin/config"
  mkdir -p "$config/profiles"
  cat >"$config/config.json" <<JSON
{
  "ms": 250,
  "random_ms": 40,
  "target": "Fixed",
  "fixed_x": 640,
  "fixed_y": 360,
  "jitter_px": 3,
  "steps": [
    {"x": 412, "y": 300, "button": "Left", "kind": "Single", "delay_ms": 0},
    {"x": 0, "y": 0, "button": "Left", "kind": "Single", "delay_ms": 120, "action": "Key", "key": "A", "hold_ms": 0},
    {"x": 0, "y": 0, "button": "Left", "kind": "Single", "delay_ms": 500, "action": "Key", "key": "Enter", "hold_ms": 0},
    {"x": 655, "y": 318, "button": "Left", "kind": "Double", "delay_ms": 250},
    {"x": 655, "y": 540, "button": "Left", "kind": "Single", "delay_ms": 300, "action": "Scroll", "notches": -3},
    {"x": 980, "y": 702, "button": "Right", "kind": "Single", "delay_ms": 1000}
  ],
  "profile_hotkeys": {"Form filling": {"ctrl": false, "shift": false, "alt": false, "key": "Mouse4"}},
  "dark": $2
}
JSON
  cp "$config/config.json" "$config/profiles/Form filling.json"
  cp "$config/config.json" "$config/profiles/Slow and steady.json"
}

# shot NAME [TAB]: starts the program on the settings in $config_home, clicks
# TAB if given, and saves the window as NAME.png.
shot() {
  XDG_CONFIG_HOME="$config_home" "$exe" &
  pid=$!
  local window
  window=$(xdotool search --sync --pid "$pid" --name '^Tavrin$' | head -n 1)
  sleep 1
  [ $# -gt 1 ] && xdotool mousemove --window "$window" "${tab_x[$2]}" "$tab_y" click 1
  # The pointer read-out shows a fixed position, away from the window.
  xdotool mousemove 900 700
  sleep 1
  import -window "$window" "$out_dir/$1.png"
  echo "screenshot: $out_dir/$1.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  rm -rf "$config_home"
  config_home=
}

config_home=$(mktemp -d)
shot screenshot-clicker-dark

for theme in dark light; do
  for tab in clicker sequence settings; do
    config_home=$(mktemp -d)
    seed_settings "$config_home" "$([ "$theme" = dark ] && echo true || echo false)"
    shot "tab-$tab-$theme" "$tab"
  done
done

# The Windows program under wine. Wine has no Segoe UI, so it draws with the
# built-in font.
wine_prefix=$(mktemp -d)
export WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
wine "$windows_exe" &
pid=$!
window=$(xdotool search --sync --name '^Tavrin$' | head -n 1)
xdotool mousemove 900 700
sleep 2
import -window "$window" "$out_dir/screenshot-windows-wine.png"
echo "screenshot: $out_dir/screenshot-windows-wine.png"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
