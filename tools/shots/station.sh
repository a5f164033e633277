#!/usr/bin/env bash
# Takes the user guide's pictures of braxel-station as a person sees it, from outside
# the program, in an X server with a window manager:
#   tests/with_xvfb.sh tools/shots/station.sh build/bin docs/images [LANGUAGE]
# A line of four simulated devices after a mixed run (written, protected, unplugged during
# the firmware, none yet), the Record tab over the last hours, and the Service tab reading
# a device that holds other settings and saving them as a configuration.
set -euo pipefail
bin=$(cd "${1:?the folder of the built programs}" && pwd)
out=$(mkdir -p "${2:?the folder for the pictures}" && cd "$2" && pwd)
language=${3:-English} # as braxel's Software Options name it: English, Italiano, Deutsch
: "${DISPLAY:?run under tests/with_xvfb.sh or a desktop}"

home=$(mktemp -d /tmp/st.XXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export BRAXEL_HOME="$home" LC_ALL=C.UTF-8
unset BRAXEL_RECORDS

python3 - "$home" "$language" <<'PY'
import os, sys
home = sys.argv[1]
open(f"{home}/Braxel.xml", "w").write(f"<Conf_Settings><lastlang><language>{sys.argv[2]}</language></lastlang></Conf_Settings>")
os.makedirs(f"{home}/MASTER"); os.makedirs(f"{home}/by-id")
open(f"{home}/MASTER/sim74390.sim", "wb").write(bytes((i * 29 + (i >> 9)) & 255 for i in range(0x6000)))
def configuration(name, ports):
    os.makedirs(f"{home}/PROJECTS/{name}/bin")
    xml = "<Par_Gen><Hardware_Type>GW74390-A1</Hardware_Type>"
    for p, (baud, parity, stop, data) in enumerate(ports):
        xml += "".join(f"<SERIAL_RS485_{p}_{k}>{v}</SERIAL_RS485_{p}_{k}>" for k, v in
                       (("BAUDRATE", baud), ("PARITY", parity), ("STOPBITS", stop), ("DATABITS", data)))
    open(f"{home}/PROJECTS/{name}/ParGen.xml", "w").write(xml + "</Par_Gen>")
configuration("Line 7", [("115200", "NONE", "1 Stop Bits", "8 Data Bits")] * 2)
# What a device set up in the field holds.
configuration("Field", [("38400", "EVEN", "1 Stop Bits", "8 Data Bits"), ("9600", "NONE", "2 Stop Bits", "8 Data Bits")])
PY

# devsim VAR NAME OPTIONS...: a simulated device behind a stable name, as /dev/serial/by-id
# gives; VAR gets that name.
devsim() {
  local var=$1 link="$home/by-id/usb-FTDI_FT232R_USB_UART_$2-if00-port0"
  shift 2
  "$bin/devsim" --link "$link" "$@" >"$home/devsim-$(basename "$link").log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
  [ -e "$link" ] || { echo "devsim did not start: $link" >&2; exit 1; }
  printf -v "$var" '%s' "$link"
}
# flash CONFIGURATION PORT...: the line's own writing, failures included.
flash() {
  local config=$1 IFS=,
  shift
  "$bin/braxel-cli" flash "$home/PROJECTS/$config" --ports "$*" --label "order 51" >>"$home/flash.log" 2>&1 || true
}

# The device of the Service tab, written with the field's settings by the line itself.
devsim field A50285C7
flash Field "$field"
rm -rf "$home/PROJECTS/Field" "$home/records.sqlite"

# Real records of each outcome the history shows, then hours of them before now.
devsim a1 A50285A1
devsim a2 A50285A2 --protected 12345678
devsim a3 A50285A3 --unplug-after 30
devsim a4 A50285A4 --silent
flash "Line 7" "$a1" "$a2" "$a3" "$a4"
(cd "$home" && python3 - <<'PY'
import datetime, random, sqlite3, uuid
db = sqlite3.connect("records.sqlite")
db.row_factory = sqlite3.Row
real = {r["outcome"]: dict(r) for r in db.execute("SELECT * FROM records")}
kinds = [k for k in ("OK", "PROTECTION", "Unplugged", "Device Not Found") if k in real]
random.seed(7)
now = datetime.datetime.now(datetime.timezone.utc)
t = now - datetime.timedelta(hours=6)
while t < now - datetime.timedelta(minutes=2):
    kind = "OK" if random.random() < 0.91 or len(kinds) == 1 else random.choice(kinds[1:])
    # On the line's ports (B1..B4 below).
    row = dict(real[kind], uid=str(uuid.uuid4()), run=str(uuid.uuid4()),
               time=t.strftime("%Y-%m-%dT%H:%M:%S.") + f"{t.microsecond // 1000:03d}Z",
               port=real["OK"]["port"].replace("A50285A1", "A50285B" + random.choice("1234")))
    db.execute(f"INSERT INTO records ({','.join(row)}) VALUES ({','.join('?' * len(row))})", list(row.values()))
    t += datetime.timedelta(seconds=random.randint(40, 110) if t.hour % 5 else random.randint(80, 200))
db.execute("DELETE FROM records WHERE run = ?", (real["OK"]["run"],))
db.commit()
PY
)

# The line's devices are connected once its ports are armed (one already on a line
# when its port is armed is held, not written).
devsim b1 A50285B1 --absent
connect=(${pids[-1]})
devsim b2 A50285B2 --protected 12345678 --absent
connect+=(${pids[-1]})
devsim b3 A50285B3 --unplug-after 40 --absent
connect+=(${pids[-1]})
devsim b4 A50285B4 --absent
"$bin/braxel-station" --config "Line 7" --ports "$b1,$b2,$b3,$b4" --label "order 51" --auto \
  >"$home/station.log" 2>&1 &
station=$!
pids+=($station)
for _ in $(seq 200); do grep -q "DEVICE\|PORT" "$home/devsim-$(basename "$b1").log" && break; sleep 0.05; done
sleep 2 # armed and probing
kill -USR1 "${connect[@]}"

# Three devices of this run recorded (done, protected, unplugged).
for _ in $(seq 600); do
  n=$(cd "$home" && python3 -c "
import sqlite3; print(sqlite3.connect('records.sqlite').execute(
  \"SELECT count(*) FROM records WHERE outcome <> 'In progress' AND time > strftime('%Y-%m-%dT%H:%M:%f', 'now', '-1 minutes')\"
).fetchone()[0])")
  [ "$n" -ge 3 ] && break
  sleep 0.1
done
[ "$n" -ge 3 ] || { echo "the line did not finish: $n records" >&2; cat "$home/station.log" >&2; exit 1; }
win=$(xdotool search --sync --onlyvisible --pid "$station" --name . | head -1)
xdotool windowsize "$win" 1100 720 windowmove "$win" 40 40
sleep 1.5

# xdotool gives the client area; the window manager's frame adds the title bar above
# and a border around. Points below are in the client area.
shot() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  "$bin/xshot" "$out/$1.png" $((X - 6)) $((Y - 50)) $((WIDTH + 12)) $((HEIGHT + 26))
  echo "$out/$1.png"
}
click() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + $1)) $((Y + $2)) click --repeat "${3:-1}" 1
}

shot braxel-station-xvfb
click 80 -7 # the Record tab
sleep 2.5
shot braxel-station-record
click 150 -7 # the Service tab
sleep 0.5
click 280 26 3 # the port, all of it
xdotool type --delay 5 "$field"
xdotool key Return
sleep 1.5
click 640 55 # Save as configuration...
dialog=
for _ in $(seq 100); do
  dialog=$(xdotool getactivewindow 2>/dev/null || true)
  [ -n "$dialog" ] && [ "$dialog" != "$win" ] && break
  dialog=
  sleep 0.05
done
[ -n "$dialog" ] || { echo "Save as configuration did not open" >&2; exit 1; }
sleep 0.5
xdotool type --delay 20 "Field unit 7"
sleep 0.5
shot braxel-station-service
xdotool key Escape
# What the station said on its standard error, if anything: a clean run says nothing.
sleep 0.5
if [ -s "$home/station.log" ]; then echo "braxel-station said:" >&2; cat "$home/station.log" >&2; fi
