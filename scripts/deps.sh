#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with.
# Idempotent: packages already present are left alone.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6serialport6-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 iproute2 util-linux
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils openbox
  libqt6sql6-sqlite libqt6sql6-psql libpq-dev postgresql tmux
  lintian man-db gzip bash-completion qt6-qpa-plugins qt6-l10n-tools qt6-charts-dev libqt6opengl6-dev
  qt6-translations-l10n librapidcheck-dev
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
