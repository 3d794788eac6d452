#!/usr/bin/env bash
# Fetches the libraries that are built from source from Debian's source archive
# and unpacks each into third_party/<name> (git-ignored), after checking the
# sha256 of its upstream archive:
#   imgui     Dear ImGui 1.90.1, for every build
#   glfw      GLFW 3.3.8, with --windows (Linux uses Debian's libglfw3)
#   freetype  FreeType 2.12.1, with --windows (Linux uses Debian's)
#   fetch-sources.sh [--windows]
# Uses a private deb-src list in a temporary folder, so the machine's apt
# configuration is left untouched, and reuses the mirror of the machine's own
# apt sources. A tree already unpacked from the same archive is left alone.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

mirror=$(
  { cat /etc/apt/sources.list 2>/dev/null || true
    cat /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true
  } | grep -v '^[[:space:]]*#' | grep -oE '(https?|file)://[^ ]+/debian/?' \
    | grep -v -- '-security' | head -n 1
)
mirror=${mirror%/}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
updated_suites=" "

# fetch <name> <source package> <version or empty for the suite's current one>
#       <suite> <upstream archive's file name> <its sha256>
fetch() {
  local name=$1 package=$2 version=$3 suite=$4 archive=$5 sha256=$6
  local dest="$root/third_party/$name"
  [ -f "$dest/.tavrin-$sha256" ] && return 0
  if [ -z "$mirror" ]; then
    echo "fetch-sources: found no Debian mirror in the apt sources" >&2
    exit 1
  fi

  local lists="$work/$suite"
  local apt_opts=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$lists/sources.list.d"
    -o "Dir::State::Lists=$lists/lists"
    -o "Dir::Cache::Archives=$lists/archives"
    -o "APT::Sandbox::User=root"
  )
  if [[ $updated_suites != *" $suite "* ]]; then
    mkdir -p "$lists/sources.list.d" "$lists/lists/partial" "$lists/archives/partial"
    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
      "$mirror" "$suite" > "$lists/sources.list.d/tavrin.list"
    apt-get "${apt_opts[@]}" -q update >/dev/null
    updated_suites+="$suite "
  fi

  local download="$work/$name"
  mkdir -p "$download"
  (cd "$download" && apt-get "${apt_opts[@]}" -q source --download-only \
    "$package${version:+=$version}" >/dev/null)
  echo "$sha256  $download/$archive" | sha256sum -c --quiet -

  rm -rf "$dest"
  mkdir -p "$dest"
  tar -xf "$download/$archive" -C "$dest" --strip-components=1
  touch "$dest/.tavrin-$sha256"
  echo "fetch-sources: $package unpacked into third_party/$name"
}

fetch imgui imgui 1.90.1+ds-1 trixie imgui_1.90.1+ds.orig.tar.xz \
  ecce377df0f90b292f15dcbd83d438bddc162b2388c881132bde18c787572a1c
[ "${1:-}" = --windows ] || exit 0
fetch glfw glfw3 3.3.8-1 bookworm glfw3_3.3.8.orig.tar.gz \
  f30f42e05f11e5fc62483e513b0488d5bceeab7d9c5da0ffe2252ad81816c713
# Security updates change the Debian revision, not the upstream archive.
fetch freetype freetype '' bookworm freetype_2.12.1+dfsg.orig.tar.xz \
  7dedb6b9adf331559daea614a83b8de42a753e685ec8e1c4bdb4529eb880b0d1
