#!/usr/bin/env bash
# A person's session with the real program on an X server, driven by xdotool:
# types a new interval into a number field after a single click on it, picks a
# fixed point by clicking on the screen, records three clicks (a quick double on
# one spot, then one more elsewhere) with F8, saves a profile from the Settings
# tab, and checks config.json and the profile file.
#
# Usage: x11_person_test.sh path/to/tavrin. Needs DISPLAY; without one it exits
# with 77, which ctest reports as skipped.
set -euo pipefail
# shellcheck source=tests/ui/x11_session.sh
. "$(dirname "$0")/x11_session.sh"

# Clicker tab: one click on the "ms" field of the interval, digits, Enter.
click_window 200 151
xdotool type --delay 60 "250"
press_key Return

# Clicker tab: "Fixed point", then "Pick location", then a click on the screen.
click_window 187 370
click_window 228 395
sleep 0.4  # a click within 250 ms of arming would be ignored
click_screen 1000 800
sleep 0.5

# Record: a quick double click on one spot, then a single click elsewhere.
press_key F8
click_screen 900 600
sleep 0.12
click_screen 900 600
sleep 0.5
click_screen 1100 300
sleep 0.3
press_key F8

# Settings tab: type a name and save.
click_window 157 94
click_window 100 453
xdotool type --delay 60 "My run"
sleep 0.2
click_window 215 453

# The frame cycle writes config.json at most every 800 ms.
sleep 2.5

[ -f "$config/config.json" ] || fail "config.json was not written"
profile="$config/profiles/My run.json"
[ -f "$profile" ] || fail "the profile file was not written: $(ls -A "$config/profiles" 2>&1)"
cmp -s "$config/config.json" "$profile" || fail "the profile differs from config.json"

json=$(cat "$config/config.json")
expect() { grep -qF -- "$1" <<<"$json" || fail "config.json lacks $1"; }
expect '"ms": 250,'
expect '"fixed_x": 1000,'
expect '"fixed_y": 800,'
expect '"target": "Sequence",'
expect '"action": "Mouse",'

# The steps, one line per step: x y button kind delay_ms.
steps=$(awk '/"steps": \[/{on=1; next} on && /^  \]/{exit}
             on && /"x":/{gsub(/[^0-9-]/,""); x=$0}
             on && /"y":/{gsub(/[^0-9-]/,""); y=$0}
             on && /"button":/{gsub(/.*: "|",?$/,""); b=$0}
             on && /"kind":/{gsub(/.*: "|",?$/,""); k=$0}
             on && /"delay_ms":/{gsub(/[^0-9]/,""); print x, y, b, k, $0}' <<<"$json")
[ "$(wc -l <<<"$steps")" -eq 2 ] || fail "expected two steps, got: $steps"
read -r x1 y1 b1 k1 d1 <<<"$(sed -n 1p <<<"$steps")"
read -r x2 y2 b2 k2 d2 <<<"$(sed -n 2p <<<"$steps")"
[ "$x1 $y1 $b1 $k1" = "900 600 Left Double" ] || fail "first step: $x1 $y1 $b1 $k1"
# From the second click of the double to the single click: about 500 ms.
[ "$d1" -ge 300 ] && [ "$d1" -le 5000 ] || fail "first step's delay: $d1"
[ "$x2 $y2 $b2 $k2 $d2" = "1100 300 Left Single 0" ] || fail "second step: $x2 $y2 $b2 $k2 $d2"
echo "person session: fixed point, recording and profile as expected"
