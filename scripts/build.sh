#!/usr/bin/env bash
# Configures Tavrin for Linux into build/ (Release with debug info) and builds
# the program, build/tavrin, and only what it links: the tests, benchmarks and
# build tools are left to scripts/test.sh, which builds everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/fetch-sources.sh"
cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target tavrin
