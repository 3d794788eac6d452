#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tavrin need.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev nlohmann-json3-dev
  libglfw3-dev libvulkan-dev libgl-dev libx11-dev libxtst-dev libxcb1-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core libpng-dev zlib1g-dev
  # fetching Dear ImGui from the source archive
  dpkg-dev xz-utils ca-certificates
  # running under Xvfb with Mesa's software renderers
  xvfb xauth x11-utils xdotool mesa-vulkan-drivers libgl1-mesa-dri libglx-mesa0
  # Windows cross-build and its tests
  g++-mingw-w64-x86-64-posix wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
