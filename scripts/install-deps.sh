#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. Idempotent and
# non-interactive: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libasio-dev libsodium-dev
  desktop-file-utils lintian appstream shared-mime-info
  qt6-base-dev qt6-svg-dev
  g++-mingw-w64-x86-64-posix googletest wine wine64
  clang-14 libclang-rt-14-dev
  python3-pytest python3-pyvisa-py lxi-tools
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
