# shellcheck shell=bash
# Sourced by the X11 tests that start the program, once (x11_session.sh) or
# more than once, each time with an environment of their own: skips (77)
# without DISPLAY, ImageMagick's import or python3; sets exe (the script's
# first argument) and base, a fresh settings base removed on exit; `stop` ends
# the program whose id is in pid.
# shellcheck disable=SC2034  # for the test that sources this
exe=$1
if [ -z "${DISPLAY:-}" ] || ! command -v import >/dev/null || ! command -v python3 >/dev/null; then
  echo "no X display, import or python3: skipped"
  exit 77
fi

base=$(mktemp -d)
pid=
stop() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true  # its last save must land before the rm
    pid=
  fi
}
trap 'stop; rm -rf "$base"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
