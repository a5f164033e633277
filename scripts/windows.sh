#!/usr/bin/env bash
# Builds the Windows programs on Debian with MinGW, runs their tests under Wine and makes
# the portable zip and the installer in build-win/:
#   braxel-<version>-win64.zip, braxel-<version>-win64-setup.exe
# The Windows tool chain (Qt, SQLite, libpq, pugixml, GoogleTest for MinGW) is built once
# from Debian's source packages and ../shared/third_party into a cache folder outside the
# work tree (scripts/win_toolchain.sh); later runs reuse it.
#   scripts/windows.sh [--no-tests] [THIRD_PARTY_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run_tests=1
if [ "${1:-}" = "--no-tests" ]; then run_tests=0; shift; fi
third=${1:-$root/../shared/third_party}
build=${BUILD_WIN_DIR:-$root/build-win}
jobs=${JOBS:-$(nproc)}
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
started=$(date +%s)
step() { echo "== $* ($(( $(date +%s) - started )) s)"; }

step "packages"
"$root/scripts/deps.sh"
pkgs=(g++-mingw-w64-x86-64-posix wine wine64 nsis dpkg-dev tcl zip unzip xz-utils)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's source packages: a deb-src entry beside the deb entry of bookworm.
src_list=/etc/apt/sources.list.d/braxel-deb-src.sources
if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    $SUDO tee "$src_list" >/dev/null
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

step "the Windows tool chain"
prefix=$(JOBS=$jobs "$root/scripts/win_toolchain.sh" "$third" | tail -1)

step "the programs for Windows"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DBRAXEL_WIN_PREFIX="$prefix" \
  -DCMAKE_PREFIX_PATH="$prefix" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  >/dev/null
cmake --build "$build" -j"$jobs"

step "the packages"
(cd "$build" && rm -f braxel-*-win64.zip braxel-*-win64.exe braxel-*-win64-setup.exe && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
mv "$build/braxel-"*"-win64.exe" "$build/$(basename "$build/braxel-"*"-win64.exe" .exe)-setup.exe"
ls -l "$build"/braxel-*-win64.zip "$build"/braxel-*-win64-setup.exe

if [ $run_tests = 1 ]; then
  step "the tests under Wine"
  # The simulated device stays a Linux program: the Linux build's devsim (and xshot,
  # which takes the pictures of the windows).
  BUILD_DIR=${BUILD_DIR:-$root/build}
  if [ ! -x "$BUILD_DIR/bin/devsim" ] || [ ! -x "$BUILD_DIR/bin/xshot" ]; then
    cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD_DIR" -j"$jobs" --target devsim xshot
  fi
  python3 "$root/scripts/own_processes.py" run -- \
    bash "$root/tests/windows/run.sh" "$build" "$prefix" "$BUILD_DIR/bin/devsim"
fi
step "done"
