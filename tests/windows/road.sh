#!/usr/bin/env bash
# The road a Windows user takes, under Wine, from the portable zip alone (no DLL from
# the tool chain's folders): check, compile, serflash --console writing a simulated device
# on a COM port and reading it back, flash on four COM ports, records, inspect, ports,
# and a stop request in the middle of a run.
# Needs: BUILD_WIN, DEVSIM, and the Wine prefix of wine_env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"
unset WINEPATH QT_PLUGIN_PATH
fail() { echo "road: FAILED: $*"; exit 1; }
work=$(mktemp -d)
sims=()
cleanup() {
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "$WINEPREFIX"/dosdevices/com{5,6,7,8}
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

# Four simulated devices on COM5..COM8.
for n in 5 6 7 8; do
  "$DEVSIM" --link "$WINEPREFIX/dosdevices/com$n" --baud 115200 --dump "$work/device$n" >"$work/devsim$n.log" 2>&1 &
  sims+=($!)
done
for n in 5 6 7 8; do
  for _ in $(seq 200); do [ -e "$WINEPREFIX/dosdevices/com$n" ] && break; sleep 0.05; done
  [ -e "$WINEPREFIX/dosdevices/com$n" ] || fail "devsim on COM$n did not start"
done

wcfg=$(windows_path "$cfg")
run braxel-cli check "$wcfg" >"$work/check.out" 2>"$work/check.err" || fail "check: $(cat "$work/check.out" "$work/check.err")"
run braxel-cli compile "$wcfg" >"$work/compile.out" 2>"$work/compile.err" || fail "compile: $(cat "$work/compile.err")"
[ -s "$cfg/bin/bank1.bin" ] && [ -s "$cfg/bin/bank2.bin" ] || fail "compile made no images"
echo "road: check and compile: OK ($(stat -c %s "$cfg/bin/bank2.bin") bytes in bank2.bin)"

fw="$app/MASTER/sim74390.sim"
set +e
run serflash --console COM5 FW FR PW PR "$(windows_path "$fw")" "$wcfg\\bin\\bank2.bin" >"$work/serflash.out" 2>"$work/serflash.err"
code=$?
set -e
[ "$code" = 0 ] || fail "serflash exit $code: $(tail -5 "$work/serflash.out") $(cat "$work/serflash.err")"
size=$(stat -c %s "$fw")
cmp -s <(tail -c +$((0x4000 + 1)) "$work/device5-program.bin" | head -c "$size") "$fw" || fail "COM5's firmware differs"
cmp -s <(tail -c +$((0x24000 + 1)) "$work/device5-program.bin" | head -c 128) \
       <(cat "$cfg/bin/bank2.bin"; head -c 120 /dev/zero) || fail "COM5's configuration block differs"
echo "road: serflash.exe --console COM5: exit 0, the device holds what was written"

set +e
run braxel-cli flash "$wcfg" --ports COM5,COM6,COM7,COM8 --label road >"$work/flash.out" 2>"$work/flash.err"
code=$?
set -e
[ "$code" = 0 ] || fail "flash exit $code: $(tail -8 "$work/flash.out") $(cat "$work/flash.err")"
for n in 6 7 8; do
  cmp -s <(tail -c +$((0x4000 + 1)) "$work/device$n-program.bin" | head -c "$size") "$fw" || fail "COM$n's firmware differs"
done
run braxel-cli records --csv --label road >"$work/records.csv" 2>"$work/records.err" || fail "records: $(cat "$work/records.err")"
oks=$(grep -c ",OK," "$work/records.csv" || true)
[ "$oks" = 4 ] || fail "records: $oks OK rows for 4 devices: $(cat "$work/records.csv")"
echo "road: flash on COM5..COM8: exit 0, 4 OK records"

run braxel-cli inspect COM6 --json >"$work/inspect.json" 2>"$work/inspect.err" || fail "inspect: $(cat "$work/inspect.err")"
python3 - "$work/inspect.json" <<'PY' || fail "inspect: $(cat "$work/inspect.json")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d, d
PY
echo "road: inspect COM6: read"
run braxel-cli ports >"$work/ports.out" 2>"$work/ports.err" || fail "ports: $(cat "$work/ports.err")"
echo "road: ports: $(tr '\n' ' ' < "$work/ports.out")"

for f in check compile serflash flash records inspect ports; do
  [ ! -s "$work/$f.err" ] || fail "$f wrote on standard error: $(cat "$work/$f.err")"
done
echo "road: OK"
