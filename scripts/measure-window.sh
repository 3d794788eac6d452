#!/usr/bin/env bash
# Measures the window on a private virtual display: the time from start to the
# first frame for each renderer (as the program reports it with
# TAVRIN_LOG_RENDERER=1), and the CPU time that each thread uses over 10 s of
# idle with the window open (from /proc; the window thread should use none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${TAVRIN_EXE:-"$root/build/tavrin"}
runs=${RUNS:-5}
idle_s=${IDLE_S:-10}

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
config_home=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$config_home"
}
trap cleanup EXIT
start_xvfb

first_frame() {  # prints the first-frame line of one start, then closes the program
  local log
  log=$(mktemp)
  local t0 t1
  t0=$(date +%s%N)
  XDG_CONFIG_HOME="$config_home" TAVRIN_LOG_RENDERER=1 "$@" "$exe" 2>"$log" &
  pid=$!
  for _ in $(seq 1000); do grep -q '^renderer: ' "$log" && break; sleep 0.005; done
  t1=$(date +%s%N)
  # The program counts from main(); the script also sees exec and loading.
  echo "$(grep '^renderer: ' "$log" || echo "no frame"); from exec: $(((t1 - t0) / 1000000)) ms"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  pid=
  rm -f "$log"
}

echo "== first frame, $runs starts each (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
for _ in $(seq "$runs"); do first_frame env; done
for _ in $(seq "$runs"); do first_frame env VK_ICD_FILENAMES=/nonexistent.json; done

echo "== CPU over ${idle_s} s of idle, per thread (clock ticks of 1/$(getconf CLK_TCK) s)"
XDG_CONFIG_HOME="$config_home" "$exe" 2>/dev/null &
pid=$!
xdotool search --sync --pid "$pid" --name '^Tavrin$' >/dev/null
sleep 2
ticks() { for t in /proc/"$pid"/task/*; do echo "$(basename "$t") $(awk '{print $14 + $15}' "$t/stat")"; done; }
before=$(ticks)
sleep "$idle_s"
after=$(ticks)
join <(echo "$before" | sort) <(echo "$after" | sort) | while read -r tid a b; do
  name=$(cat /proc/"$pid"/task/"$tid"/comm 2>/dev/null || echo "?")
  role=""
  [ "$tid" = "$pid" ] && role=" (window thread)"
  echo "thread $tid $name$role: $((b - a))"
done
