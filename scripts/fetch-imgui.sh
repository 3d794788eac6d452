#!/usr/bin/env bash
# Fetches Dear ImGui 1.90.1 from Debian's source archive and unpacks it into
# third_party/imgui (git-ignored). Uses a private deb-src list in a temporary
# folder, so the machine's apt configuration is left untouched, and reuses the
# mirror of the machine's own apt sources.
set -euo pipefail

version=1.90.1
debian_version=1.90.1+ds-1
suite=trixie
sha256=ecce377df0f90b292f15dcbd83d438bddc162b2388c881132bde18c787572a1c

root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party/imgui"
stamp="$dest/.tavrin-$sha256"
[ -f "$stamp" ] && exit 0

mirror=$(
  { cat /etc/apt/sources.list 2>/dev/null || true
    cat /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true
  } | grep -v '^[[:space:]]*#' | grep -oE '(https?|file)://[^ ]+/debian/?' \
    | grep -v -- '-security' | head -n 1
)
mirror=${mirror%/}
if [ -z "$mirror" ]; then
  echo "fetch-imgui: found no Debian mirror in the apt sources" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/archives/partial"
printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
  "$mirror" "$suite" > "$work/sources.list.d/imgui.list"

apt_opts=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$work/sources.list.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache::Archives=$work/archives"
  -o "APT::Sandbox::User=root"
)
apt-get "${apt_opts[@]}" -q update >/dev/null
(cd "$work" && apt-get "${apt_opts[@]}" -q source --download-only "imgui=$debian_version" >/dev/null)

orig=$(ls "$work"/imgui_"$version"*.orig.tar.* | head -n 1)
echo "$sha256  $orig" | sha256sum -c --quiet -

rm -rf "$dest"
mkdir -p "$dest"
tar -xf "$orig" -C "$dest" --strip-components=1
touch "$stamp"
echo "fetch-imgui: Dear ImGui $version unpacked into third_party/imgui"
