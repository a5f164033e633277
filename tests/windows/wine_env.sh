# Sourced: a Wine prefix of the build's own, and the DLLs of the tool chain and the MinGW
# runtime on the path Windows searches, as they would be beside the programs.
export WINEPREFIX=${WINEPREFIX:-$BUILD_WIN/wineprefix} WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing of ours needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
windows_path() { echo "Z:$1" | sed 's|/|\\|g'; }
dll_dirs=("$WIN_PREFIX/bin")
for dll in libstdc++-6.dll libwinpthread-1.dll; do
  dll_dirs+=("$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")")
done
WINEPATH=""
for d in "${dll_dirs[@]}"; do WINEPATH="$WINEPATH${WINEPATH:+;}$(windows_path "$d")"; done
export WINEPATH
# Wine hands a QT_ variable to a Windows program only under the name WINEQT_...
export WINEQT_PLUGIN_PATH=$(windows_path "$WIN_PREFIX/plugins")
# The simulated devices' ports: COM9 to COM12 (COM10 and above are opened as \\.\COMn),
# each a link in $WIN_PORTS that a devsim points at its pseudo-terminal. Wine lists a port
# (HARDWARE\DEVICEMAP\SERIALCOMM, as Windows does) when its Ports key names it as the
# server starts.
export WIN_PORTS=$BUILD_WIN/ports
mkdir -p "$WIN_PORTS"
fresh=0
[ -f "$WINEPREFIX/system.reg" ] || fresh=1
# The server is started here, its output nowhere: one started by a program would keep
# that program's output open (a caller reading it till its end would wait for ever).
start_wine() {
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true # (already running: kept)
  wine wineboot </dev/null >/dev/null 2>&1
}
start_wine
if [ "$fresh" = 1 ] || ! grep -qi '"COM12"' "$WINEPREFIX/system.reg"; then
  for n in 9 10 11 12; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$WIN_PORTS/com$n" /f </dev/null >/dev/null 2>&1
  done
  wineserver -k 2>/dev/null || true
  start_wine
fi
# A Windows PC has Verdana (the forms' font) and Tahoma (its dialogs' font). Wine has
# neither, and Qt would take the first family it knows, a serif: DejaVu Sans stands in,
# as fontconfig has it stand in for Verdana on Linux.
if ! grep -q '"Verdana"="DejaVu Sans"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  for face in Verdana Tahoma; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "DejaVu Sans" /f </dev/null >/dev/null 2>&1
  done
fi
