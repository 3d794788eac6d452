#!/usr/bin/env bash
# Builds the release program and measures it beside xdotool on a private Xvfb:
# rate, precision, hotkey latency, idle cost, cost of a run, memory, first
# frame, settings files, frames while the pointer moves, and the glyphs of
# other scripts. Writes
# docs/benchmarks.md and docs/bench-period-error.png.
#   scripts/bench.sh [--only rate,window_rate,precision,latency,idle,run_cost,first_frame,settings,sweep]
# With --only the table goes to build-bench/benchmarks-partial.md instead.
# The machine's load shows in the figures; run it when the machine is quiet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"

"$root/scripts/install-deps.sh" --test --bench
"$root/scripts/fetch-sources.sh"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_BENCH=ON \
  -DTAVRIN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target tavrin click_clock settings_bench glyph_bench wake_floor

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb

docs="$root/docs"
args=()
if [ "${1:-}" = --only ]; then
  docs="$build"
  args=(--only "$2")
fi
/usr/bin/python3 "$root/bench/bench.py" \
  --exe "$build/tavrin" --clock "$build/bench/click_clock" \
  --settings-bench "$build/bench/settings_bench" --wake-floor "$build/bench/wake_floor" --docs "$docs" "${args[@]}"
"$build/bench/glyph_bench"
