#!/usr/bin/env bash
# Configures and builds Tavrin for Linux into build/ (Release with debug info).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/fetch-sources.sh"
cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"
