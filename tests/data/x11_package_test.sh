#!/usr/bin/env bash
# The Debian package as a user gets it: made by cpack in the build folder, its
# dependencies resolvable by apt, unpacked into a fresh root-owned prefix with
# its desktop entry, metainfo, icons and man page, and its program started
# under the X server, where its window appears with the class that the desktop
# entry names. Usage: x11_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "needs an X server (DISPLAY)"; exit 77; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb="$work/out/tavrin_1.0.0_amd64.deb"
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libglfw3 libvulkan1 libx11-6 libxtst6 libfreetype6 libfontconfig1 libgl1; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
apt-get install -s -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install it"; }

root="$work/root"
mkdir "$root"
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/app.tavrin.Tavrin.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$root/usr/share/metainfo/app.tavrin.Tavrin.metainfo.xml" >/dev/null ||
  fail "the metainfo is not valid"
for size in 16 22 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/tavrin.png"
  [ "$(file -b "$icon" | grep -o "$size x $size")" = "$size x $size" ] || fail "no ${size} px icon"
done
man -l -P cat "$root/usr/share/man/man1/tavrin.1.gz" 2>/dev/null | grep -q -- '--version' ||
  fail "the man page does not show --version"

exe="$root/usr/bin/tavrin"
[ "$("$exe" --version)" = "tavrin 1.0.0" ] || fail "--version"
XDG_CONFIG_HOME="$work/config" "$exe" &
pid=$!
window=$(timeout 30 xdotool search --sync --pid "$pid" --name '^Tavrin$' | head -n 1) ||
  fail "no window appeared"
wm_class=$(grep '^StartupWMClass=' "$desktop" | cut -d= -f2)
xprop -id "$window" WM_CLASS | grep -q "\"$wm_class\"" || fail "the window's class is not $wm_class"
kill -TERM "$pid"
wait "$pid" || fail "the program did not close cleanly"
pid=
[ -f "$work/config/tavrin/Tavrin/config/config.json" ] || fail "no settings saved at exit"
echo "package: $(basename "$deb") installs, starts and closes"
