#!/usr/bin/env bash
# The installer under Wine, as an administrator runs it unattended: /S installs under
# Program Files with the Start-menu entries, the station folder in ProgramData and an
# uninstaller; the installed copy keeps its data in the user's local application data
# (filled with the shipped languages at its first start); the uninstaller's /S removes
# the programs and the entries again.
# Needs: BUILD_WIN and the Wine prefix of wine_env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"
unset WINEPATH WINEQT_PLUGIN_PATH
fail() { echo "installer: FAILED: $*"; exit 1; }
wait_for() { # seconds, then a command that must come to hold
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@"; do [ "$(date +%s)" -lt "$deadline" ] || return 1; sleep 0.5; done
}
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
env_of() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }

setup=$(ls "$BUILD_WIN"/braxel-*-win64-setup.exe)
# NSIS makes its installers as 32-bit programs: a Wine without its 32-bit half (or a
# kernel that runs no 32-bit programs) cannot start one, which says nothing of ours.
# Some such Wines say nothing and end as if it had run: a prefix without its 32-bit
# system folder is asked first.
machine=$(od -An -tx2 -j$(( $(od -An -tu4 -j60 -N4 "$setup") + 4 )) -N2 "$setup" | tr -d ' ')
if [ "$machine" = 014c ] && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  echo "installer: SKIPPED: $(basename "$setup") is a 32-bit program and this Wine has no 32-bit half (no syswow64 in its prefix)"
  exit 0
fi
if ! out=$(wine "$setup" /S </dev/null 2>&1); then
  if grep -q "could not be started" <<<"$out" && [ "$(od -An -tx2 -j$(( $(od -An -tu4 -j60 -N4 "$setup") + 4 )) -N2 "$setup" | tr -d ' ')" = 014c ]; then
    echo "installer: SKIPPED: $(basename "$setup") is a 32-bit program and this Wine cannot start one (wine32 is missing or the kernel runs no 32-bit programs)"
    exit 0
  fi
  fail "the installer: $out"
fi
installed=$(unix_path "$(env_of ProgramW6432)\\braxel")
for f in braxel.exe serflash.exe braxel-cli.exe braxel-station.exe Qt6Core.dll platforms/qwindows.dll \
         sqldrivers/qsqlite.dll Uninstall.exe; do
  [ -f "$installed/$f" ] || fail "$f is not in $installed"
done
menu=$(unix_path "$(env_of ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs\\braxel")
for entry in braxel.lnk "braxel station.lnk" Uninstall.lnk; do
  [ -f "$menu/$entry" ] || fail "no Start-menu entry $entry in $menu: $(ls "$menu" 2>&1)"
done
station_folder=$(unix_path "$(env_of ProgramData)\\braxel")
[ -d "$station_folder" ] || fail "no station folder $station_folder"
echo "installer: /S installed $(ls "$installed" | wc -l) entries in $(env_of ProgramW6432)\\braxel, the Start-menu entries and $(env_of ProgramData)\\braxel"

# The installed copy: its data in the user's local application data, not beside it.
unset BRAXEL_HOME
data=$(unix_path "$(env_of LOCALAPPDATA)\\braxel")
rm -rf "$data"
wine "$installed/braxel.exe" </dev/null >/dev/null 2>"$BUILD_WIN/installed-braxel.err" &
braxel_pid=$!
wait_for 60 bash -c "ls '$data/LANGUAGE' 2>/dev/null | grep -q ." || fail "the installed braxel did not fill $data/LANGUAGE"
sleep 1
wine taskkill /IM braxel.exe /F </dev/null >/dev/null 2>&1 || kill "$braxel_pid" 2>/dev/null || true
wait "$braxel_pid" 2>/dev/null || true
[ ! -e "$installed/Braxel.xml" ] && [ ! -e "$installed/PROJECTS" ] || fail "the installed copy wrote beside its programs"
echo "installer: the installed copy keeps its data in $(env_of LOCALAPPDATA)\\braxel ($(ls "$data/LANGUAGE" | wc -l) languages)"

wine "$installed/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || true
# The uninstaller copies itself away and goes on from there: its end is the folder's.
wait_for 60 test ! -e "$installed/braxel.exe" || fail "the uninstaller left $installed: $(ls "$installed")"
wait_for 30 test ! -e "$menu/braxel.lnk" || fail "the uninstaller left the Start-menu entries"
echo "installer: the uninstaller's /S removed the programs and the Start-menu entries"
