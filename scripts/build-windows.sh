#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and cross-builds Tavrin for 64-bit Windows
# with mingw-w64 into build-win/: the program, build-win/tavrin.exe, and what
# users download: the installer, build-win/tavrin-<version>-win64.msi, and the
# zip, build-win/tavrin-<version>-win64.zip (the program, its licence and those
# of the libraries in it). Also builds the tests, which scripts/test.sh runs
# under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --windows
"$root/scripts/fetch-sources.sh" --windows
# The tests build with the preset windows-ci, which makes warnings errors.
preset=${TAVRIN_WINDOWS_PRESET:-windows}
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
for made in "$root"/build-win/tavrin.exe "$root"/build-win/tavrin-*-win64.{msi,zip}; do
  echo "build-windows: $made"
done
