#!/usr/bin/env bash
# A person with quick hands, on an X server, driven by xdotool: types -5 into
# "Hold down for", types a profile name as fast as an auto-typer and clicks Save
# at once (and then leaves the mouse alone), and picks two sequence points in a
# row, coming back each time to the very pixel of "Add point (pick)".
#
# Usage: x11_quick_hands_test.sh path/to/tavrin. Needs DISPLAY; without one it
# exits with 77, which ctest reports as skipped.
set -euo pipefail
# shellcheck source=tests/ui/x11_session.sh
. "$(dirname "$0")/x11_session.sh"

# Clicker tab: a double click makes "Hold down for" a text field.
at 157 298
sleep 0.1
xdotool click --repeat 2 --delay 60 1
sleep 0.2
xdotool type --delay 1 -- "-5"
xdotool key Return
sleep 0.3

# Settings tab: the name as fast as xdotool types, then Save in the same breath.
click_window 157 94
click_window 100 472
xdotool type --delay 1 "Quick hands 0123456789"
at 215 472
xdotool click 1
# No more input: the click must not wait for the mouse to move.
sleep 1
profile="$config/profiles/Quick hands 0123456789.json"
[ -f "$profile" ] || fail "Save did not act without further input: $(ls -A "$config/profiles" 2>&1)"

# Sequence tab: two picks, each started from the same pixel of the pick button.
click_window 90 94
for point in "900 600" "1000 700"; do
  at 301 158
  sleep 0.1
  xdotool click 1
  sleep 0.4  # a click within 250 ms of arming would be ignored
  click_screen $point
  sleep 0.4
done

# The frame cycle writes config.json at most every 800 ms.
sleep 2
json=$(cat "$config/config.json")
grep -qF '"hold_ms": 0,' <<<"$json" || fail "-5 did not give the smallest hold"
xs=$(grep -o '"x": [0-9-]*' <<<"$json" | tr -dc '0-9 \n' | xargs)
[ "$xs" = "900 1000" ] || fail "expected steps at x 900 and 1000, got: $xs"
echo "quick hands: -5 held at 0, the fast name saved at once, two picks in a row"
