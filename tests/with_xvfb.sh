#!/usr/bin/env bash
# Runs a command in an X server of its own (Xvfb, 1280x1024) with a window manager
# (openbox), as a person's desktop would have: titles, placement, focus, minimise.
set -euo pipefail
dir=$(mktemp -d)
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  [ -n "${xs:-}" ] && kill "$xs" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# Asks every 50 ms until the command holds; only a hang takes the minute.
wait_for() {
  for _ in $(seq 1200); do "$@" && return 0; sleep 0.05; done
  return 1
}
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$dir/display" 2>"$dir/xvfb.log" &
xs=$!
wait_for test -s "$dir/display" || { echo "Xvfb did not start:"; cat "$dir/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$dir/display")"
HOME="$dir" openbox --sm-disable >"$dir/wm.log" 2>&1 &
wm=$!
# The window manager is ready once it has announced itself on the root window.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_for wm_ready || { echo "the window manager did not start:"; cat "$dir/wm.log"; exit 1; }
export QT_QPA_PLATFORM=xcb
# A session's own runtime folder, as a desktop login provides.
export XDG_RUNTIME_DIR="$dir/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$@"
