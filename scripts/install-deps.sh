#!/usr/bin/env bash
# Installs the Debian packages that building and running Tavrin need; with
# --windows also the mingw-w64 cross-compiler and wixl with msitools (the
# Windows Installer package), with --test also what the tests run (wine,
# xdotool, Xorg's dummy driver, the desktop-file checkers, faces of other
# scripts), with
# --fuzz clang with its sanitizer and libFuzzer runtimes (scripts/fuzz.sh), with
# --bench what scripts/bench.sh needs beside --test (the XTest and DAMAGE
# headers of its X client, Debian's Python and gnuplot for the report).
# Idempotent: packages already present are left alone.
#   install-deps.sh [--windows] [--test] [--fuzz] [--bench]
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev nlohmann-json3-dev
  libglfw3-dev libvulkan-dev libgl-dev libx11-dev libx11-xcb-dev libxtst-dev libxrandr-dev libxdamage-dev libxcb1-dev libxcb-xinput-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core libpng-dev zlib1g-dev
  # fetching sources from Debian's archive
  dpkg-dev xz-utils ca-certificates
  # running, under Xvfb where there is no display, with Mesa's drivers
  xvfb xauth x11-utils mesa-vulkan-drivers libgl1-mesa-dri libglx-mesa0
)
for option in "$@"; do
  case $option in
    --windows) packages+=(g++-mingw-w64-x86-64-posix wixl msitools) ;;
    --test)
      packages+=(wine wine64 xdotool appstream desktop-file-utils man-db file imagemagick
                 # an X server with two monitors: Xorg's dummy driver and xrandr
                 xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
                 # a real program that types the keys sent to its window in the background
                 xterm
                 # faces for the glyph tests' other scripts: Chinese, Japanese and
                 # Korean (a 5 MB collection), Devanagari, Thai; DejaVu has
                 # Hebrew and Arabic
                 fonts-wqy-microhei fonts-lohit-deva fonts-tlwg-loma-ttf) ;;
    --fuzz) packages+=(clang libclang-rt-dev llvm) ;;  # llvm: the symbolizer of reports
    --bench) packages+=(libxdamage-dev python3 gnuplot-nox) ;;
    *) echo "install-deps: unknown option $option" >&2; exit 2 ;;
  esac
done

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
