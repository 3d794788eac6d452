#!/usr/bin/env bash
# Takes the README's screenshot from the real program: starts it with default
# settings on a private virtual display and saves its window as
# docs/screenshot-clicker-dark.png. Installs ImageMagick (for `import`) on
# first use; the build and the tests do not need it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/docs/screenshot-clicker-dark.png"}
exe=${TAVRIN_EXE:-"$root/build/src/main/tavrin"}  # another build: TAVRIN_EXE=path

if ! command -v import >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 \
    install -y -q --no-install-recommends imagemagick >/dev/null
fi
[ -x "$exe" ] || "$root/scripts/build.sh"

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
config_home=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$config_home"
}
trap cleanup EXIT
start_xvfb

XDG_CONFIG_HOME="$config_home" "$exe" &
pid=$!
window=$(xdotool search --sync --pid "$pid" --name '^Tavrin$' | head -n 1)
# A fixed pointer position for the read-out, away from the window.
xdotool mousemove 900 700
sleep 2
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "screenshot: $out"
