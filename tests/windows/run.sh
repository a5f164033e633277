#!/usr/bin/env bash
# The Windows programs' tests under Wine, in an X server of their own: the GoogleTest
# programs (ctest), the road a Windows user takes (tests/windows/road.sh), then the
# installer (tests/windows/installer.sh).
#   tests/windows/run.sh BUILD_WIN_DIR TOOLCHAIN_PREFIX LINUX_DEVSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export BUILD_WIN=$(realpath "$1") WIN_PREFIX=$(realpath "$2") DEVSIM=$(realpath "$3")
# The Linux build's picture taker, for the windows under Wine.
export XSHOT=$(dirname "$DEVSIM")/xshot
if [ -z "${BRAXEL_IN_XVFB:-}" ]; then
  exec env BRAXEL_IN_XVFB=1 "$here/../with_xvfb.sh" bash "$0" "$@"
fi
unset QT_QPA_PLATFORM
source "$here/wine_env.sh"
echo "wine: $(wine --version), prefix $WINEPREFIX"

(cd "$BUILD_WIN" && BRAXEL_WIN_TEST_PORTS=COM9,COM10,COM11,COM12 ctest --output-on-failure -j2 --timeout 300) || { wineserver -k || true; exit 1; }
bash "$here/road.sh"
bash "$here/installer.sh"
wineserver -k 2>/dev/null || true
