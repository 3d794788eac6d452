#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default 600), one
# after another, at the lowest priority. Prints each target's executions and
# final coverage. When a target finds a fault the input that shows it is kept
# in BUILD/fuzz/crashes/ and the script exits with status 1, after the others ran.
#   fuzz.sh [SECONDS [TARGET...]]   TARGET: config_json, profile_names, key_names
# BUILD is $TAVRIN_FUZZ_BUILD, else build-fuzz/. The corpora grow there from
# run to run (BUILD/fuzz/corpus/); the seeds are written anew each time.
# Replay one input: BUILD/fuzz/<target>_fuzzer FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=${TAVRIN_FUZZ_BUILD:-"$root/build-fuzz"}
targets=(config_json profile_names key_names)
[ $# -gt 1 ] && targets=("${@:2}")

"$root/scripts/install-deps.sh" --fuzz

echo "== Fuzz build (clang, ASan + UBSan) in $build"
(cd "$root" && nice -n 19 cmake --preset fuzz -B "$build" >/dev/null)
nice -n 19 cmake --build "$build" --target fuzzers -j "$(nproc)"

out="$build/fuzz"
rm -rf "$out/seeds"
"$out/fuzz_seeds" "$out/seeds" "$root"
mkdir -p "$out/crashes"

# The profile fuzzer saves a file on every run: on a RAM disk where there is
# one, in a folder of this run's own, removed even after a crash.
scratch_base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/tavrin-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "== Fuzzing, $seconds s per target"
found=0
for target in "${targets[@]}"; do
  corpus="$out/corpus/$target"
  log="$out/$target.log"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$out/crashes/$target-")
  [ -f "$out/seeds/$target.dict" ] && options+=(-dict="$out/seeds/$target.dict")
  status=0
  TMPDIR=$scratch nice -n 19 "$out/${target}_fuzzer" "${options[@]}" "$corpus" "$out/seeds/$target" \
    >"$log" 2>&1 || status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -n 1 || true)
  if [ "$status" -eq 0 ]; then
    result="nothing found"
  else
    found=1
    reproducer=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    result="FOUND a fault (exit $status): ${reproducer:-see $log}"
  fi
  printf '%-14s %12s executions  %-22s %s\n' "$target" "${executions:-?}" "${coverage:-cov: ?}" "$result"
  if [ "$status" -ne 0 ]; then
    grep -E -m 12 'ERROR|SUMMARY|runtime error|^[a-z_]+: ' "$log" | sed 's/^/    /' || true
  fi
done
exit $found
