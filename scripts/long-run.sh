#!/usr/bin/env bash
# A long run of the real program on a private virtual display, and a profiles
# folder of 10,000 files: clicks at 1 ms for SECONDS (default 600) that end by
# themselves, with the clicks that another X client receives against the
# program's final count, its resident memory at the start and the end, its
# final status text and the longest wait for a frame; then the Settings tab
# with 10,000 profiles, scrolled through, and its longest wait for a frame.
# Fails when a wait for a frame passes 200 ms during the run or 50 ms with the
# profiles.
#   long-run.sh [SECONDS]
# Builds into build/ (TAVRIN_BUILD names another folder). The test command runs
# the same checks with a 20-second run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=${TAVRIN_BUILD:-"$root/build"}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target tavrin tavrin_long_run_tests

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb

echo "== $seconds s at 1 ms, then 10,000 profiles (Xvfb $DISPLAY; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
TAVRIN_STRICT_FRAMES=1 TAVRIN_LONG_RUN_SECONDS=$seconds "$build/tests/ui/tavrin_long_run_tests" --gtest_filter='X11LongRun.*'
