#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tavrin for Linux and for Windows
# (cross-built with mingw-w64) and runs every test: the Linux ones under Xvfb,
# the Windows ones, and the Windows program itself, under wine on the same
# X server; then the threaded tests under ThreadSanitizer (scripts/sanitize.sh
# asan, the whole suite under AddressSanitizer, takes too long for here) and a
# short run of each fuzzer (scripts/fuzz.sh runs them longer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh" --windows --test

echo "== Windows cross-build"
TAVRIN_WINDOWS_PRESET=windows-ci "$root/scripts/build-windows.sh"

echo "== Linux build"
(cd "$root" && cmake --preset linux-ci >/dev/null && cmake --build --preset linux-ci -j "$jobs")

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
# shellcheck source=scripts/xorg-monitors.sh
. "$root/scripts/xorg-monitors.sh"
export WINEPREFIX="$root/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export TAVRIN_MONITORS_WINEPREFIX="$root/build-win/wineprefix-monitors"
trap 'wineserver -k 2>/dev/null || true
      WINEPREFIX=$TAVRIN_MONITORS_WINEPREFIX wineserver -k 2>/dev/null || true
      stop_monitors_server; stop_xvfb' EXIT
start_xvfb
# The tests on two monitors run on a server of their own.
start_monitors_server

# One prefix and one server for every wine process on each display, made
# before ctest starts.
# shellcheck source=scripts/wine-prefix.sh
. "$root/scripts/wine-prefix.sh"
prepare_wine_prefix
DISPLAY=$TAVRIN_MONITORS_DISPLAY WINEPREFIX=$TAVRIN_MONITORS_WINEPREFIX prepare_wine_prefix

status=0
echo "== Linux tests, and tavrin.exe under wine (Xvfb)"
# The wine tests start a test once more when a fault of wine's, known by its
# signature, failed it (docs/reliability.md, "Faults under wine"); each such
# start is listed here.
export TAVRIN_WINE_RETRY_LOG
TAVRIN_WINE_RETRY_LOG=$(mktemp)
(cd "$root/build" && ctest --output-on-failure -j "$jobs") || status=1
echo "Tests started once more for a fault of wine's: $(wc -l <"$TAVRIN_WINE_RETRY_LOG")"
cat "$TAVRIN_WINE_RETRY_LOG"
rm -f "$TAVRIN_WINE_RETRY_LOG"

echo "== Windows tests (wine)"
(cd "$root/build-win" && ctest --output-on-failure -j "$jobs") || status=1

echo "== ThreadSanitizer: the engine, watcher and application tests"
"$root/scripts/sanitize.sh" tsan || status=1

echo "== Fuzzing, 20 s per target"
"$root/scripts/fuzz.sh" 20 || status=1

exit $status
