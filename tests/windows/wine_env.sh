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
export QT_PLUGIN_PATH=$(windows_path "$WIN_PREFIX/plugins")
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot --init >/dev/null 2>&1
  wineserver -w
fi
# A pseudo-terminal has no modem lines, and Wine's serial layer stops waiting for a
# character when it cannot read them: the simulated devices' ports get them (ptymodem.c).
ptymodem=$BUILD_WIN/ptymodem.so
if [ ! -f "$ptymodem" ] || [ "$(dirname "${BASH_SOURCE[0]}")/ptymodem.c" -nt "$ptymodem" ]; then
  gcc -shared -fPIC -O2 -o "$ptymodem" "$(dirname "${BASH_SOURCE[0]}")/ptymodem.c" -ldl
fi
export LD_PRELOAD=$ptymodem${LD_PRELOAD:+:$LD_PRELOAD}
