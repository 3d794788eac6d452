#!/usr/bin/env bash
# The Windows Installer package as a user meets it, under wine in a fresh prefix
# of its own: a per-user package that asks for no administrator rights; once
# installed, the program answers --version from the user's local programs
# folder with its licences beside it, the Start menu has its shortcut with the
# icon, and Installed apps has one entry with the icon, version, publisher and
# help link. A package of a higher version, made here from the same source,
# replaces it in place, and so does one rebuilt with that same version; the
# older package is then refused. Uninstalling removes the program, the shortcut
# and the entry, and leaves the settings and profiles in the roaming folder.
# ctest passes what the build made, in the environment:
#   MSI, VERSION       the package and its version
#   NEWER_VERSION      a higher version to upgrade to
#   CMAKE, WXS, MAKE_MSI   how the build made the package (cmake/make_msi.cmake)
#   STAGE              the files it holds (the zip's folder)
#   ICON, PUBLISHER, HELP_LINK   what Installed apps shows
#   WORK               a folder of the test's own
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$WORK"
mkdir -p "$WORK"
# A prefix of its own: installing and removing changes the prefix's registry
# and folders, which the other wine tests share. winemenubuilder would write
# the shortcut into this machine's own desktop menus.
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The prefix is large; the logs stay in WORK.
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# The server and the prefix's lasting processes start with no pipe of ctest's
# open, else ctest waits for them to end; every later wine's output goes to a file.
mkdir "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# wine_run LOG COMMAND...: wine's output into LOG; the command's status.
wine_run() {
  local log=$1
  shift
  wine "$@" </dev/null >"$log" 2>&1
}
users=("$WINEPREFIX"/drive_c/users/*)
user_dir=
for dir in "${users[@]}"; do [ "$(basename "$dir")" = Public ] || user_dir=$dir; done
[ -n "$user_dir" ] || fail "no user folder in the new prefix"
installed="$user_dir/AppData/Local/Programs/Tavrin"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tavrin.lnk"
settings="$user_dir/AppData/Roaming/tavrin/Tavrin/config"

# reg_keys ROOT NAME VALUE: the keys under ROOT, at any depth, whose value NAME is VALUE.
reg_keys() {
  wine reg query "$1" /s 2>/dev/null | tr -d '\r' |
    awk -F'    ' -v name="$2" -v value="$3" '/^HKEY_/ { key = $0 } $2 == name && $4 == value { print key }' || true
}
reg_value() {  # KEY NAME
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -F'    ' -v name="$2" '$2 == name { print $4 }' || true
}
# Installed apps lists the Uninstall keys of the user's hive and the machine's;
# Windows writes a per-user product's into the first, wine into the second.
entries() {
  for hive in HKCU HKLM; do
    reg_keys "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" DisplayName Tavrin
  done
}
# A per-user product's registration, where its icon is named.
product_keys() { reg_keys 'HKCU\Software\Microsoft\Installer\Products' ProductName Tavrin; }

make_msi() {  # VERSION OUTPUT
  "$CMAKE" -DWXS="$WXS" -DVERSION="$1" -DOUTPUT="$2" -P "$MAKE_MSI" >"$WORK/make_msi.log" 2>&1 ||
    { cat "$WORK/make_msi.log"; fail "cannot make the $1 package"; }
}
run_msiexec() {  # ACTION PACKAGE-OR-PRODUCT-CODE LOG
  wine_run "$WORK/msiexec.out" msiexec "$1" "$2" /qn /l*v "$(winepath -w "$3")"
}
install_package() {  # PACKAGE LOG
  run_msiexec /i "$(winepath -w "$1")" "$2" || { tail -n 30 "$2"; fail "msiexec /i $(basename "$1") failed"; }
}

# The one entry, at VERSION, with what the build gave it and all it installs.
# Prints the entry's key.
expect_installed() {
  local entry_version=$1 entry icon_path link_text found
  mapfile -t found < <(entries)
  [ ${#found[@]} -eq 1 ] || fail "${#found[@]} entries in Installed apps after installing $entry_version: ${found[*]}"
  entry=${found[0]}
  [ "$(reg_value "$entry" DisplayVersion)" = "$entry_version" ] || fail "the entry's version is not $entry_version"
  [ "$(reg_value "$entry" Publisher)" = "$PUBLISHER" ] || fail "the entry's publisher is not $PUBLISHER"
  [ "$(reg_value "$entry" HelpLink)" = "$HELP_LINK" ] || fail "the entry's help link is not $HELP_LINK"
  mapfile -t found < <(product_keys)
  [ ${#found[@]} -eq 1 ] || fail "${#found[@]} per-user products named Tavrin: ${found[*]}"
  icon_path=$(winepath -u "$(reg_value "${found[0]}" ProductIcon)")
  cmp -s "$icon_path" "$ICON" || fail "the entry's icon $icon_path is not tavrin.ico"

  diff -r "$STAGE" "$installed" >&2 || fail "the installed folder differs from the package's files"
  # Every package here holds the same tavrin.exe, of the build's version.
  wine_run "$WORK/version.out" "$installed/tavrin.exe" --version || fail "tavrin.exe --version failed"
  [ "$(tr -d '\r' <"$WORK/version.out")" = "tavrin $VERSION" ] ||
    fail "tavrin.exe --version said: $(cat "$WORK/version.out")"

  [ -f "$shortcut" ] || fail "no shortcut in the Start menu"
  link_text=$(strings -a "$shortcut")
  grep -qF '\AppData\Local\Programs\Tavrin\tavrin.exe' <<<"$link_text" ||
    fail "the shortcut does not start the installed tavrin.exe"
  # Each string of a link follows its length, which strings may take for a letter.
  icon_path=$(strings -el "$shortcut" | grep -io '[a-z]:\\.*\.ico$' || true)
  [ -n "$icon_path" ] || fail "the shortcut carries no icon"
  cmp -s "$(winepath -u "$icon_path")" "$ICON" || fail "the shortcut's icon $icon_path is not tavrin.ico"
  echo "$entry"
}

# The package itself: per user, with no elevation asked.
summary=$(msiinfo suminfo "$MSI")
word_count=$(sed -n 's/^Source: \([0-9]*\).*/\1/p' <<<"$summary")
[ $(( word_count & 8 )) -ne 0 ] || fail "the package asks for elevation (word count $word_count)"
grep -qx 'Template: x64;1033' <<<"$summary" || fail "the package is not for 64-bit Windows"
properties=$(msiinfo export "$MSI" Property | tr -d '\r')
grep -q '^ALLUSERS' <<<"$properties" && fail "ALLUSERS is set: the package installs for all users"
grep -qx "ProductVersion	$VERSION" <<<"$properties" || fail "ProductVersion is not $VERSION"

install_package "$MSI" "$WORK/install.log"
first=$(expect_installed "$VERSION")
echo "installed: $first"

# What the program keeps of the user's, which no package may touch.
mkdir -p "$settings/profiles"
printf '{\n  "ms": 250\n}\n' >"$settings/config.json"
printf '{\n  "ms": 40\n}\n' >"$settings/profiles/Fast.json"
(cd "$settings" && sha256sum config.json profiles/Fast.json) >"$WORK/settings.sha256"

make_msi "$NEWER_VERSION" "$WORK/newer.msi"
install_package "$WORK/newer.msi" "$WORK/upgrade.log"
second=$(expect_installed "$NEWER_VERSION")
[ "$second" != "$first" ] || fail "the upgrade kept the old product code"
echo "upgraded in place: $second"

# Every build has a product code of its own; a rebuild of the same version
# replaces the installed one all the same.
make_msi "$NEWER_VERSION" "$WORK/rebuilt.msi"
install_package "$WORK/rebuilt.msi" "$WORK/reinstall.log"
third=$(expect_installed "$NEWER_VERSION")
[ "$third" != "$second" ] || fail "the rebuilt package has the same product code"
echo "replaced by a rebuild of the same version: $third"

run_msiexec /i "$(winepath -w "$MSI")" "$WORK/downgrade.log" && fail "the older package installed over the newer"
# The log names the newer product that refused it; wine's leaves out the message.
grep -qF "WIX_DOWNGRADE_DETECTED = ${third##*\\}" "$WORK/downgrade.log" ||
  fail "the older package failed, but not for the newer version installed"
after=$(expect_installed "$NEWER_VERSION")
[ "$after" = "$third" ] || fail "the refused package changed the installation"
echo "the older package is refused"

# As Installed apps does it: by the product code.
product_icon=$(winepath -u "$(reg_value "$(product_keys)" ProductIcon)")
run_msiexec /x "${third##*\\}" "$WORK/uninstall.log" || { tail -n 30 "$WORK/uninstall.log"; fail "msiexec /x failed"; }
[ -z "$(entries)" ] || fail "the entry is still in Installed apps: $(entries)"
[ -z "$(product_keys)" ] || fail "the product is still registered: $(product_keys)"
[ ! -e "$installed" ] || fail "the program's folder is still there: $(find "$installed")"
[ ! -e "$shortcut" ] || fail "the shortcut is still in the Start menu"
[ ! -e "$product_icon" ] || fail "the entry's icon is still there"
wine reg query 'HKCU\Software\Tavrin' >/dev/null 2>&1 && fail "HKCU\\Software\\Tavrin is still there"
(cd "$settings" && sha256sum --quiet -c "$WORK/settings.sha256") || fail "the settings were changed or removed"
echo "uninstalled; the settings stay"
