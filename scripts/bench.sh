#!/usr/bin/env bash
# Builds and runs the engine benchmark against a real X client under Xvfb:
# clicks per second at a 1 ms interval, and the mean period at 100 ms; then the
# glyph benchmark: the cost of the atlas and of the glyphs of other scripts.
# Measure on an otherwise idle machine; other load shows in the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target engine_bench glyph_bench

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb
"$build/bench/engine_bench" "$@"
"$build/bench/glyph_bench"
