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
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$dir/display" 2>"$dir/xvfb.log" &
xs=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { echo "Xvfb did not start:"; cat "$dir/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$dir/display")"
HOME="$dir" openbox --sm-disable >"$dir/wm.log" 2>&1 &
wm=$!
# The window manager is ready once it has announced itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done
export QT_QPA_PLATFORM=xcb
# A session's own runtime folder, as a desktop login provides.
export XDG_RUNTIME_DIR="$dir/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$@"
