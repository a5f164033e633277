#!/usr/bin/env bash
# The road a Windows user takes, under Wine, from the portable zip alone (no DLL from
# the tool chain's folders): check, compile, serflash --console writing a simulated device
# on COM10 (opened as \\.\COM10) and reading it back, flash on COM9 to COM12, records, inspect,
# ports, Ctrl-C in the middle of a flash, the station writing a batch on the four ports and
# the session ending under it. Pictures of the windows go to $BUILD_WIN/shots.
# Needs: BUILD_WIN, DEVSIM, and the Wine prefix of wine_env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"
unset WINEPATH WINEQT_PLUGIN_PATH
fail() {
  echo "road: FAILED: $*"
  # What was on the screen: the windows' titles and a picture.
  if [ -n "${DISPLAY:-}" ] && [ -n "${XSHOT:-}" ]; then
    echo "road: windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | sort -u | tr '\n' '|')"
    mkdir -p "$BUILD_WIN/shots" && "$XSHOT" "$BUILD_WIN/shots/failed.png" 2>/dev/null && echo "road: picture $BUILD_WIN/shots/failed.png"
  fi
  exit 1
}
work=$(mktemp -d)
sims=()
cleanup() {
  [ -n "${station_pid:-}" ] && kill "$station_pid" 2>/dev/null || true
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "$WIN_PORTS"/com{9,10,11,12}
  rm -rf "$work"
}
trap cleanup EXIT

zip=$(ls "$BUILD_WIN"/braxel-*-win64.zip)
unzip -q "$zip" -d "$work"
app=$(ls -d "$work"/braxel-*-win64)
echo "road: unzipped $(basename "$zip"): $(ls "$app" | wc -l) entries"
run() { # a program of the zip, its output kept; the exit code returned
  local prog=$1; shift
  wine "$app/$prog.exe" "$@"
}
export BRAXEL_HOME=$(windows_path "$app")
mkdir -p "$app/MASTER" "$app/PROJECTS/Line 7/bin"
python3 - "$app/MASTER" <<'PY'
import sys
for name, seed in (("sim74390.sim", 37), ("Sim74390B2.sim", 53)):
    open(f"{sys.argv[1]}/{name}", "wb").write(bytes((i * seed + (i >> 8)) & 0xFF for i in range(32 * 1024)))
PY
cfg="$app/PROJECTS/Line 7"
sed -e 's/<SERIAL_RS485_0_BAUDRATE>[0-9]*</<SERIAL_RS485_0_BAUDRATE>38400</' "$here/ParGen.xml" > "$cfg/ParGen.xml"

# Four simulated devices on COM9..COM12 (options for every one: a slower device, or none
# on the line until it is connected). The last four started are in devsim_pid.
ports=(9 10 11 12)
declare -A devsim_pid
start_devices() {
  stop_devices
  for n in "${ports[@]}"; do
    "$DEVSIM" --link "$WIN_PORTS/com$n" --baud 115200 --dump "$work/device$n" "$@" >"$work/devsim$n.log" 2>&1 &
    sims+=($!)
    devsim_pid[$n]=$!
  done
  for n in "${ports[@]}"; do
    for _ in $(seq 200); do [ -e "$WIN_PORTS/com$n" ] && break; sleep 0.05; done
    [ -e "$WIN_PORTS/com$n" ] || fail "devsim on COM$n did not start"
  done
}
stop_devices() { # each one ends and writes its memory (--dump)
  for n in "${!devsim_pid[@]}"; do kill "${devsim_pid[$n]}" 2>/dev/null || true; done
  for n in "${!devsim_pid[@]}"; do while kill -0 "${devsim_pid[$n]}" 2>/dev/null; do sleep 0.05; done; done
  devsim_pid=()
}
# Waits up to $1 seconds for a command to hold.
wait_for() {
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@"; do [ "$(date +%s)" -lt "$deadline" ] || return 1; sleep 0.3; done
}
# The station's record is shared by the PC's stations (%ProgramData%), so it outlives this
# copy in a Wine prefix used again: this run's labels and names are its own.
run_id=$(date +%s)
# A records CSV's outcome column, one line a record: the init, firmware and project columns
# say OK too, so a bare ",OK," would take a record still in progress for a written one.
outcomes() { tr -d '\r' | python3 -c 'import csv, sys; [print(r["outcome"]) for r in csv.DictReader(sys.stdin)]'; }
count_rows() { # label outcome: how many records of the label have the outcome
  run braxel-cli records --csv --label "$1" 2>/dev/null | outcomes | grep -cx "$2" || true
}
# For wait_for: the rows counted again at each try (a "$(...)" argument is counted once).
rows_are() { [ "$(count_rows "$1" "$2")" = "$3" ]; }
shot() { mkdir -p "$BUILD_WIN/shots"; "$XSHOT" "$BUILD_WIN/shots/$1.png" && echo "road: picture $BUILD_WIN/shots/$1.png"; }
start_devices

wcfg=$(windows_path "$cfg")
run braxel-cli check "$wcfg" >"$work/check.out" 2>"$work/check.err" || fail "check: $(cat "$work/check.out" "$work/check.err")"
run braxel-cli compile "$wcfg" >"$work/compile.out" 2>"$work/compile.err" || fail "compile: $(cat "$work/compile.err")"
[ -s "$cfg/bin/bank1.bin" ] && [ -s "$cfg/bin/bank2.bin" ] || fail "compile made no images"
echo "road: check and compile: OK ($(stat -c %s "$cfg/bin/bank2.bin") bytes in bank2.bin)"

fw="$app/MASTER/sim74390.sim"
size=$(stat -c %s "$fw")
# The device on COM$1 holds the firmware and the configuration image $2 (after stop_devices).
holds() {
  cmp -s <(tail -c +$((0x4000 + 1)) "$work/device$1-program.bin" 2>/dev/null | head -c "$size") "$fw" || fail "COM$1's firmware differs"
  cmp -s <(tail -c +$((0x24000 + 1)) "$work/device$1-program.bin" 2>/dev/null | head -c 128) \
         <(cat "$2"; head -c $((128 - $(stat -c %s "$2"))) /dev/zero) || fail "COM$1's configuration block differs"
}

# The configurator as a user clicks it. Its forms have fixed places, so a click is a point
# of a window: New Configuration and a name; Set Communication, RS485-0 at 38400, OK;
# Update Device, COM10, Execute: serflash.exe's window writes the device, reads it back,
# and is closed (Alt+F4), its record OK.
window() { # waits for a window whose title matches $1; its id
  local id=""
  for _ in $(seq 150); do id=$(xdotool search --name "$1" 2>/dev/null | head -1); [ -n "$id" ] && break; sleep 0.2; done
  [ -n "$id" ] || fail "no window \"$1\""
  echo "$id"
}
gone() { ! xdotool search --name "$1" >/dev/null 2>&1; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.5; }
if [ -n "${DISPLAY:-}" ] && [ -n "${XSHOT:-}" ]; then
  gcfg="$app/PROJECTS/Field $run_id"
  wine "$app/braxel.exe" >"$work/braxel.out" 2>"$work/braxel.err" &
  braxel_pid=$!
  main=$(window "Configurator CF74390")
  sleep 1
  shot braxel-start
  click "$main" 164 130
  window "^Create New Configuration\$" >/dev/null
  sleep 0.5
  xdotool type --delay 40 "Field $run_id"
  shot braxel-new-configuration
  xdotool key Return
  wait_for 10 test -d "$gcfg" || fail "New Configuration made no folder $gcfg"
  click "$main" 164 174
  setc=$(window "^Set Communication\$")
  sleep 0.5
  click "$setc" 300 184
  xdotool key Up Up Up Return
  sleep 0.5
  shot braxel-set-communication
  click "$setc" 271 680
  wait_for 10 gone "^Set Communication\$" || fail "Set Communication did not close on OK"
  grep -q "<SERIAL_RS485_0_BAUDRATE>38400<" "$gcfg/ParGen.xml" || fail "Set Communication did not keep 38400: $(cat "$gcfg/ParGen.xml")"
  click "$main" 164 218
  upd=$(window "^Update Device by Serial\$")
  sleep 0.5
  click "$upd" 133 102
  xdotool type --delay 40 COM10
  xdotool key Return
  sleep 0.5
  shot braxel-update-device
  click "$upd" 231 212
  ser=$(window "^CF74390 Serial Update\$")
  wait_for 120 eval 'run braxel-cli records --csv 2>/dev/null | grep -q ",Field $run_id,.*,OK,OK,OK,OK,"' ||
    fail "serflash.exe's window wrote no OK record: $(run braxel-cli records --csv 2>&1 | tail -2)"
  sleep 1
  shot serflash-window-done
  xdotool windowfocus "$ser" 2>/dev/null || true
  xdotool key alt+F4
  wait_for 20 gone "^CF74390 Serial Update\$" || fail "serflash.exe's window did not close"
  stop_devices
  holds 10 "$gcfg/bin/bank2.bin"
  wine taskkill /IM braxel.exe >/dev/null 2>&1 || true
  wait "$braxel_pid" 2>/dev/null || true
  [ ! -s "$work/braxel.err" ] || fail "braxel.exe wrote on standard error: $(cat "$work/braxel.err")"
  echo "road: braxel.exe: a new configuration, its communication set, Update Device on COM10 by serflash.exe's window: OK, the device holds it"
  start_devices
fi

set +e
run serflash --console COM10 FW FR PW PR "$(windows_path "$fw")" "$wcfg\\bin\\bank2.bin" >"$work/serflash.out" 2>"$work/serflash.err"
code=$?
set -e
[ "$code" = 0 ] || fail "serflash exit $code: $(tail -5 "$work/serflash.out") $(cat "$work/serflash.err")"
stop_devices
holds 10 "$cfg/bin/bank2.bin"
echo "road: serflash.exe --console COM10: exit 0, the device holds what was written"

start_devices
set +e
run braxel-cli flash "$wcfg" --ports COM9,COM10,COM11,COM12 --label road-$run_id >"$work/flash.out" 2>"$work/flash.err"
code=$?
set -e
[ "$code" = 0 ] || fail "flash exit $code: $(tail -8 "$work/flash.out") $(cat "$work/flash.err")"
stop_devices
for n in 9 11 12; do
  cmp -s <(tail -c +$((0x4000 + 1)) "$work/device$n-program.bin" 2>/dev/null | head -c "$size") "$fw" || fail "COM$n's firmware differs"
done
run braxel-cli records --csv --label road-$run_id >"$work/records.csv" 2>"$work/records.err" || fail "records: $(cat "$work/records.err")"
oks=$(outcomes < "$work/records.csv" | grep -cx OK || true)
[ "$oks" = 4 ] || fail "records: $oks OK rows for 4 devices: $(cat "$work/records.csv")"
echo "road: flash on COM9..COM12: exit 0, 4 OK records"

start_devices
run braxel-cli inspect COM11 --json >"$work/inspect.json" 2>"$work/inspect.err" || fail "inspect: $(cat "$work/inspect.err")"
python3 - "$work/inspect.json" <<'PY' || fail "inspect: $(cat "$work/inspect.json")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d, d
PY
echo "road: inspect COM11: read"
run braxel-cli ports >"$work/ports.out" 2>"$work/ports.err" || fail "ports: $(cat "$work/ports.err")"
for n in "${ports[@]}"; do tr -d '\r' < "$work/ports.out" | grep -qx "COM$n" || fail "ports does not list COM$n: $(cat "$work/ports.out")"; done
echo "road: ports: $(tr '\n' ' ' < "$work/ports.out")"

# Ctrl-C in the middle of a flash (Wine hands SIGINT to a console program as Ctrl-C):
# every device being written is recorded Cancelled, by Ctrl-C.
start_devices --late-ack 40
wine "$app/braxel-cli.exe" flash "$wcfg" --ports COM9,COM10,COM11,COM12 --label stop-$run_id >"$work/stop.out" 2>"$work/stop.err" &
flash_pid=$!
wait_for 90 rows_are stop-$run_id 'In progress' 4 ||
  fail "the stopped flash: 4 devices were not being written at once: $(cat "$work/stop.out" "$work/stop.err"; run braxel-cli records --label stop-$run_id)"
kill -INT "$(pgrep -f 'braxel-cli.exe flash' | head -1)"
set +e; wait "$flash_pid"; code=$?; set -e
[ "$code" = 130 ] || fail "the stopped flash: exit $code, not 130: $(tail -5 "$work/stop.out")"
run braxel-cli records --csv --label stop-$run_id >"$work/stop.csv" 2>/dev/null
[ "$(outcomes < "$work/stop.csv" | grep -cx Cancelled)" = 4 ] && grep -q 'Ctrl-C' "$work/stop.csv" ||
  fail "the stopped flash's records: $(cat "$work/stop.csv")"
echo "road: Ctrl-C in the middle of a flash: exit 130, 4 devices recorded Cancelled by Ctrl-C"

# The station: four ports armed with the batch; each device written once as it is
# connected, and held.
start_devices --late-ack 10 --absent
wine "$app/braxel-station.exe" --config "Line 7" --ports COM9,COM10,COM11,COM12 --auto --label station-$run_id \
  >"$work/station.out" 2>"$work/station.err" &
station_pid=$!
wait_for 60 xdotool search --name '^braxel-station' >/dev/null || fail "the station's window did not open"
# Connected only once the armed ports have proven their lines empty (several probes
# unanswered over a second): a device there before is held, not written.
for n in "${ports[@]}"; do
  wait_for 60 grep -q "LINE empty" "$work/devsim$n.log" || fail "COM$n was not probed: $(cat "$work/station.err")"
done
sleep 3
for n in "${ports[@]}"; do kill -USR1 "${devsim_pid[$n]}"; done
wait_for 180 rows_are station-$run_id OK 4 || fail "the station: $(run braxel-cli records --csv --label station-$run_id)"
sleep 1 # the tiles' last repaint
shot station-written
echo "road: the station wrote the four devices, 4 OK records"

# The session ends (logoff, shutdown) while two new devices are being written: both
# recorded Cancelled before the station goes.
for n in 9 10; do kill -USR2 "${devsim_pid[$n]}"; done
sleep 1
for n in 9 10; do kill -USR1 "${devsim_pid[$n]}"; done
wait_for 60 rows_are station-$run_id 'In progress' 2 || fail "the station did not write the swapped devices"
shot station-writing
wine wineboot --end-session </dev/null >/dev/null 2>&1
wait_for 60 bash -c "! kill -0 $station_pid 2>/dev/null" || fail "the station did not end with the session"
run braxel-cli records --csv --label station-$run_id >"$work/station.csv" 2>/dev/null
[ "$(outcomes < "$work/station.csv" | grep -cx Cancelled)" = 2 ] && grep -q 'logoff or shutdown' "$work/station.csv" &&
  ! outcomes < "$work/station.csv" | grep -qx 'In progress\|Interrupted' || fail "the station's records at the session's end: $(cat "$work/station.csv")"
echo "road: the session ended under the station: the 2 devices being written recorded Cancelled"
stop_devices

# Wine's X11 driver, as the session's end takes the station's windows down, may find one of
# them already gone and print Xlib's report of it (BadWindow): Wine's, not the station's.
awk '/^X Error of failed request:  BadWindow/ {skip = 1; next} skip && /^  / {next} {skip = 0; print}' \
  "$work/station.err" >"$work/station.err.own" && mv "$work/station.err.own" "$work/station.err"
for f in check compile serflash flash records inspect ports stop station; do
  [ ! -s "$work/$f.err" ] || fail "$f wrote on standard error: $(cat "$work/$f.err")"
done
echo "road: OK"
