# Sourced by the scripts that test on two monitors: starts an Xorg server with
# the dummy video driver on a free display and gives it two RandR outputs, which
# wine reports as two monitors, and exports TAVRIN_MONITORS_DISPLAY. The layout
# (root window pixels) has a monitor left of the primary and none at the root's
# top-left pixel, where the two cannot be told apart:
#   DUMMY1  1280x1024 at (0, 200)     (-1280, 200) for Windows
#   DUMMY0  1280x1024 at (1280, 0)    the primary, (0, 0) for Windows
# Xorg needs root here (its wrapper lets no one else start it without a console).
start_monitors_server() {
  local n=120
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  MONITORS_DIR=$(mktemp -d)
  cat >"$MONITORS_DIR/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
CONF
  # -noreset, as for Xvfb: one client reads the keys that another holds down.
  Xorg ":$n" -config "$MONITORS_DIR/xorg.conf" -configdir "$MONITORS_DIR" \
    -logfile "$MONITORS_DIR/xorg.log" -noreset -nolisten tcp -novtswitch -sharevts \
    >/dev/null 2>&1 &
  MONITORS_PID=$!
  export TAVRIN_MONITORS_DISPLAY=":$n"
  local up=
  for _ in $(seq 100); do
    if DISPLAY=$TAVRIN_MONITORS_DISPLAY xdpyinfo >/dev/null 2>&1; then up=1; break; fi
    sleep 0.1
  done
  if [ -z "$up" ]; then
    echo "Xorg with the dummy driver did not start on $TAVRIN_MONITORS_DISPLAY:" >&2
    tail -n 20 "$MONITORS_DIR/xorg.log" >&2 2>/dev/null || true
    return 1
  fi
  (
    export DISPLAY=$TAVRIN_MONITORS_DISPLAY
    xrandr --newmode 1280x1024 109.00 1280 1368 1496 1712 1024 1027 1034 1063 -hsync +vsync
    xrandr --addmode DUMMY0 1280x1024
    xrandr --addmode DUMMY1 1280x1024
    xrandr --output DUMMY0 --mode 1280x1024 --pos 1280x0 --primary \
           --output DUMMY1 --mode 1280x1024 --pos 0x200
    # A full query makes the server probe its outputs once more; until then
    # the "current" resources that wine reads show one monitor, and wine keeps
    # to one for the prefix's whole life.
    xrandr >/dev/null
  )
}

stop_monitors_server() {
  [ -n "${MONITORS_PID:-}" ] && kill "$MONITORS_PID" 2>/dev/null || true
  [ -n "${MONITORS_DIR:-}" ] && rm -rf "$MONITORS_DIR"
}
