#!/usr/bin/env bash
# Runs a Windows test program under wine for ctest (the cross-build's emulator).
# About once in two thousand starts, wine ends a process with status 1 before it
# has written a single byte; the program itself never ran. Such a start is made
# once more, and said so. A program that wrote anything is never run again, so
# a test that fails, or crashes after it began, fails as it is.
set -u
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

wine "$@" >"$out" 2>"$err"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine-test.sh: wine ended the program with status $status before it wrote anything; starting it once more" >&2
  wine "$@" >"$out" 2>"$err"
  status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
