#!/usr/bin/env bash
# Installs what building and testing Orvane needs, when it is missing.
# Sourced by run.sh and test.sh.
set -euo pipefail

orvane_packages=(cmake g++ make ninja-build libgtest-dev libgmock-dev libbenchmark-dev
  libfltk1.3-dev libpng-dev xvfb xauth xdotool xclip imagemagick python3 clang libclang-rt-dev
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel python3-pybind11
  python3-numpy python3-scipy python3-sklearn python3-pytest python3-distributed
  libopenmpi-dev openmpi-bin)

orvane_install_missing() {
  local missing=()
  for p in "${orvane_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# Configures and builds into $1 with the remaining arguments as CMake options.
orvane_build() {
  local dir=$1
  shift
  cmake -S "$ORVANE_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
