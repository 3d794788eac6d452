#!/usr/bin/env bash
# Runs the wine end-to-end tests again and again, and starts tavrin.exe (and the
# least OpenGL window, win32_gl_window.exe) on their own, while busy loops keep
# every core loaded; then tallies what went wrong, by kind. For faults that are
# seen once in tens of runs: the failing cases carry the harness's diagnosis
# (every thread's stack, what wine printed, the X server's keys and pointer).
#   wine-stress.sh [-r ROUNDS] [-s STARTS] [-l LOOPS] [-f FILTER] [-o DIR]
#     -r  rounds of the test suite (default 10; 0 for none)
#     -s  starts of tavrin.exe alone, and as many of each form of the least
#         window (GLFW started once; ended and started again), Direct3D 11
#         off, taking turns (default 0)
#     -l  busy loops beside them (default: one per core)
#     -f  gtest filter (default: the wine suites of one display, X11Wine*
#         without X11WineMonitors*, which needs scripts/xorg-monitors.sh)
#     -o  where logs go (default: a new folder under /tmp)
# Takes the programs of build-win/ and the test binary of build/ (TAVRIN_BUILD
# and TAVRIN_WINDOWS_BUILD name others); TAVRIN_WINDOWS_EXE,
# TAVRIN_CLICK_TARGET_EXE and TAVRIN_GL_WINDOW_EXE name copies to test instead.
# Runs on a virtual display (TAVRIN_STRESS_DISPLAY names one already running)
# and in a wine prefix of its own.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRIN_BUILD:-"$root/build"}
windows_build=${TAVRIN_WINDOWS_BUILD:-"$root/build-win"}
rounds=10 starts=0 loops=$(nproc) filter='X11Wine*:-X11WineMonitors*' out=
while getopts r:s:l:f:o: option; do
  case $option in
    r) rounds=$OPTARG ;;
    s) starts=$OPTARG ;;
    l) loops=$OPTARG ;;
    f) filter=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '7,15p' "$0" >&2; exit 2 ;;
  esac
done
out=${out:-$(mktemp -d /tmp/wine-stress.XXXXXX)}
mkdir -p "$out"
tests=$build/tests/ui/tavrin_wine_tests
export TAVRIN_WINDOWS_EXE=${TAVRIN_WINDOWS_EXE:-$windows_build/tavrin.exe}
export TAVRIN_CLICK_TARGET_EXE=${TAVRIN_CLICK_TARGET_EXE:-$windows_build/tests/ui/win32_click_target.exe}
gl_window=${TAVRIN_GL_WINDOW_EXE:-$windows_build/tests/ui/win32_gl_window.exe}
for file in "$TAVRIN_WINDOWS_EXE" "$TAVRIN_CLICK_TARGET_EXE" "$gl_window"; do
  [ -f "$file" ] || { echo "missing: $file (build it first)" >&2; exit 2; }
done
[ "$rounds" -eq 0 ] || [ -x "$tests" ] || { echo "missing: $tests (build it first)" >&2; exit 2; }

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
# shellcheck source=scripts/wine-prefix.sh
. "$root/scripts/wine-prefix.sh"
export WINEPREFIX=$out/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  wineserver -k 2>/dev/null
  stop_xvfb
}
trap cleanup EXIT
if [ -n "${TAVRIN_STRESS_DISPLAY:-}" ]; then
  export DISPLAY=$TAVRIN_STRESS_DISPLAY  # a server of the caller's
else
  start_xvfb || exit 1
fi
prepare_wine_prefix

for _ in $(seq "$loops"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
echo "== $loops busy loops; Xvfb $DISPLAY; logs in $out"

# One start on its own, Direct3D 11 off: ok, or what became of it. `$1` is the
# program, `$2` what it prints once it drew (or ended well), `$3` the log.
start_once() {
  local exe=$1 drawn=$2 log=$3 pid status
  shift 3
  WINEDLLOVERRIDES="mscoree,mshtml=;d3d11=" TAVRIN_LOG_RENDERER=1 wine "$exe" "$@" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    grep -q "$drawn" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q "$drawn" "$log"; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo ok
    return
  fi
  if kill -0 "$pid" 2>/dev/null; then
    status=hang
    kill -9 "$pid" 2>/dev/null
  else
    wait "$pid"
    status="status $?"
  fi
  wait "$pid" 2>/dev/null
  if grep -q "Unhandled page fault on execute access" "$log"; then
    echo "page fault on execute access before the first frame ($status)"
  elif grep -q "Unhandled" "$log"; then
    echo "other crash: $(grep -m1 Unhandled "$log") ($status)"
  else
    echo "no frame: $status"
  fi
}

# Taking turns, so that all see the same load: the program; the least window;
# the least window after a first window without a context and GLFW ended and
# started again, with a busy thread beside it, as the program does when
# Direct3D 11 fails while its font worker bakes.
kinds="tavrin gl_window gl_window_reinit"
for i in $(seq "$starts"); do
  for name in $kinds; do
    case $name in
      tavrin) set -- "$TAVRIN_WINDOWS_EXE" "renderer: " ;;
      gl_window) set -- "$gl_window" "^frames " ;;
      gl_window_reinit) set -- "$gl_window" "^frames " --modern-first --worker ;;
    esac
    result=$(start_once "$1" "$2" "$out/start-$name-$i.log" "${@:3}")
    echo "$name start $i: $result" | tee -a "$out/starts.txt"
    [ "$result" = ok ] || { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; prepare_wine_prefix; }
  done
done

for i in $(seq "$rounds"); do
  log=$out/round-$i.log
  started=$(date +%s)
  TAVRIN_WINE_RETRY_LOG=$out/wine-faults.log timeout 1800 "$tests" --gtest_filter="$filter" >"$log" 2>&1
  status=$?
  echo "round $i: status $status, $(($(date +%s) - started)) s, load $(cut -d' ' -f1 /proc/loadavg)," \
       "failed: $(grep -E '^\[  FAILED  \] [A-Za-z0-9_]+\.' "$log" | grep -v ' ms)$' | sed 's/.*\] //' | sort -u | tr '\n' ' ')" |
    tee -a "$out/rounds.txt"
done

echo "== Tally"
if [ "$starts" -gt 0 ]; then
  for name in $kinds; do
    echo "$name started alone $starts times, Direct3D 11 off:"
    grep "^$name start" "$out/starts.txt" | sed 's/^[^:]*: //' | sort | uniq -c
  done
fi
if [ "$rounds" -gt 0 ]; then
  echo "test rounds: $rounds, of which failed: $(grep -vc 'status 0,' "$out/rounds.txt")"
  echo "failed tests:"
  grep -h -E '^\[  FAILED  \] [A-Za-z0-9_]+\.' "$out"/round-*.log | grep -v ' ms)$' | sed 's/.*\] //' | sort | uniq -c
  echo "failed checks (file:line):"
  grep -h -E '^[^ ]+\.cpp:[0-9]+: Failure' "$out"/round-*.log | sed 's/: Failure//; s|.*/||' | sort | uniq -c
  echo "tavrin.exe seen ending with status 137 (SIGKILL): $(cat "$out"/round-*.log | grep -c 'note: tavrin.exe .* ended with status 137\|-- tavrin.exe .*: ended with status 137')"
  echo "diagnoses written: $(cat "$out"/round-*.log | grep -c -- '---- diagnosis at the first failure')"
  echo "cases started again for a fault of wine's: $(cat "$out/wine-faults.log" 2>/dev/null | wc -l)"
  [ -s "$out/wine-faults.log" ] && sort "$out/wine-faults.log" | uniq -c
fi
exit 0
