#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tavrin for Linux and for Windows
# (cross-built with mingw-w64) and runs every test: the Linux ones under Xvfb,
# the Windows ones under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"
"$root/scripts/fetch-imgui.sh"

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
trap stop_xvfb EXIT

echo "== Linux build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs"

echo "== Windows cross-build"
cmake -S "$root" -B "$root/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTAVRIN_BUILD_WINDOW=OFF >/dev/null
cmake --build "$root/build-win" -j "$jobs"

echo "== Linux tests (Xvfb)"
start_xvfb
status=0
(cd "$root/build" && ctest --output-on-failure -j "$jobs") || status=1

echo "== Windows tests (wine)"
export WINEPREFIX="$root/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# wine's helper processes inherit ctest's pipes and stall every test unless the
# server is already up and the prefix made before ctest starts.
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true  # already running for this prefix is fine
wine cmd /c exit >/dev/null 2>&1 || true
(cd "$root/build-win" && ctest --output-on-failure -j "$jobs") || status=1
wineserver -k || true

exit $status
