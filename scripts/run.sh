#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tavrin and starts it. Arguments are
# passed to the program. It needs an X display: with none, it starts an Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
echo "Tavrin is built: $root/build/tavrin"
if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=scripts/xvfb.sh
  . "$root/scripts/xvfb.sh"
  trap stop_xvfb EXIT
  start_xvfb
  echo "No display was set: Tavrin runs on the virtual display $DISPLAY"
fi
"$root/build/tavrin" "$@"
