#!/usr/bin/env bash
# Sets up, builds, prepares a ready program folder with a simulated device, and
#  - with a display: starts braxel with the simulated device's port in its list;
#  - without one: runs the whole road headless (configuration, compile, serial
#    update with read-back, check of the device's memory) and prints a summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
bin=${BUILD_DIR:-$root/build}/bin
home=${BRAXEL_DEMO_HOME:-${BUILD_DIR:-$root/build}/demo}

echo "== Program folder: $home"
rm -rf "$home"
mkdir -p "$home/MASTER" "$home/PROJECTS" "$home/LANGUAGE"
cp "$root"/data/LANGUAGE/* "$home/LANGUAGE/"
# Demonstration firmware under the names the configurator expects.
python3 - "$home/MASTER" <<'PY'
import sys
# The serial and the Ethernet hardware's files differ, as real firmware would.
for name, seed in (("sim74390.sim", 37), ("Sim74390B2.sim", 53)):
    data = bytes((i * seed + (i >> 8)) & 0xFF for i in range(32 * 1024))
    open(f"{sys.argv[1]}/{name}", "wb").write(data)
PY

port="$home/devsim-port"
"$bin/devsim" --link "$port" --baud 115200 --dump "$home/device" > "$home/devsim.log" 2>&1 &
devsim=$!
trap 'kill $devsim 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$port" ] && break; sleep 0.05; done
[ -e "$port" ] || { echo "the simulated device did not start"; cat "$home/devsim.log"; exit 1; }
echo "== Simulated device on $(readlink "$port") (115200 8N1), linked as $port"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== Starting braxel; pick '$port' in the update dialog's port list"
  BRAXEL_HOME="$home" BRAXEL_EXTRA_PORTS="$port" "$bin/braxel"
  exit 0
fi

start=$(date +%s.%N)
cfg="$home/PROJECTS/Demo line 1"
mkdir -p "$cfg/bin"
echo "== Configuration '$(basename "$cfg")': RS485-0 9600 EVEN, RS485-1 19200 2 stop bits 7 data bits"
cat > "$cfg/ParGen.xml" <<'XML'
<Par_Gen><Hardware_Type>GW74390-A1</Hardware_Type><SERIAL_RS485_0_BAUDRATE>9600</SERIAL_RS485_0_BAUDRATE><SERIAL_RS485_0_PARITY>EVEN</SERIAL_RS485_0_PARITY><SERIAL_RS485_0_STOPBITS>1 Stop Bits</SERIAL_RS485_0_STOPBITS><SERIAL_RS485_0_DATABITS>8 Data Bits</SERIAL_RS485_0_DATABITS><SERIAL_RS485_1_BAUDRATE>19200</SERIAL_RS485_1_BAUDRATE><SERIAL_RS485_1_PARITY>NONE</SERIAL_RS485_1_PARITY><SERIAL_RS485_1_STOPBITS>2 Stop Bits</SERIAL_RS485_1_STOPBITS><SERIAL_RS485_1_DATABITS>7 Data Bits</SERIAL_RS485_1_DATABITS><SERIAL_RS485_1_END_LINE_RES>1</SERIAL_RS485_1_END_LINE_RES><Ethernet_IP1>192</Ethernet_IP1><Ethernet_IP2>168</Ethernet_IP2><Ethernet_IP3>0</Ethernet_IP3><Ethernet_IP4>5</Ethernet_IP4><Ethernet_SM1>255</Ethernet_SM1><Ethernet_SM2>255</Ethernet_SM2><Ethernet_SM3>255</Ethernet_SM3><Ethernet_SM4>0</Ethernet_SM4><Ethernet_GAT1>192</Ethernet_GAT1><Ethernet_GAT2>168</Ethernet_GAT2><Ethernet_GAT3>0</Ethernet_GAT3><Ethernet_GAT4>1</Ethernet_GAT4><Ethernet_EN_GAT>0</Ethernet_EN_GAT><Ethernet_DNS1>8</Ethernet_DNS1><Ethernet_DNS2>8</Ethernet_DNS2><Ethernet_DNS3>8</Ethernet_DNS3><Ethernet_DNS4>8</Ethernet_DNS4><Ethernet_EN_DNS>0</Ethernet_EN_DNS><Ethernet_TCP_Port>10001</Ethernet_TCP_Port><Ethernet_UDP_Port>10001</Ethernet_UDP_Port><Ethernet_Send_Timeout>0</Ethernet_Send_Timeout></Par_Gen>
XML
echo "== braxel-cli check";   "$bin/braxel-cli" check "$cfg"
echo "== braxel-cli compile"; "$bin/braxel-cli" compile "$cfg"
echo "== serflash: firmware + configuration, read back"
set +e
"$bin/serflash" --console "$port" FW FR PW PR "$home/MASTER/sim74390.sim" "$cfg/bin/bank2.bin"
code=$?
set -e
kill -TERM $devsim; wait $devsim 2>/dev/null || true; trap - EXIT
end=$(date +%s.%N)

fw="$home/MASTER/sim74390.sim"; fwsize=$(stat -c %s "$fw")
ok=1
cmp -s <(tail -c +$((0x4000 + 1)) "$home/device-program.bin" | head -c "$fwsize") "$fw" || ok=0
cmp -s <(tail -c +$((0x24000 + 1)) "$home/device-program.bin" | head -c 128) \
       <(cat "$cfg/bin/bank2.bin"; head -c 120 /dev/zero) || ok=0
echo "== Device memory: firmware at 0x004000 $([ $ok = 1 ] && echo matches || echo DIFFERS), configuration block at 0x024000 $([ $ok = 1 ] && echo matches || echo DIFFERS)"
python3 - "$start" "$end" "$fwsize" <<'PY'
import sys
start, end, size = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
moved = 2 * (size + 8)
print(f"== Summary: the whole road took {end - start:.1f} s; {moved} bytes written and read back, {moved / (end - start):.0f} B/s overall")
PY
[ "$code" = 0 ] && [ "$ok" = 1 ] || { echo "== FAILED (serflash exit code $code)"; exit 1; }
echo "== OK: the device holds what was written"
