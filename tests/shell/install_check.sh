#!/bin/sh
# `cmake --install` of a build tree into a temporary prefix: the executable, a valid desktop entry
# that names the installed executable and icon, and the icon in the theme at each size, of that
# size. Usage: install_check.sh <build folder>
set -u
build=$1
work=$(mktemp -d)
prefix="$work/prefix"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the install failed"; }
[ -x "$prefix/bin/ferncrest" ] || fail "no executable in bin/"

entry="$prefix/share/applications/app.ferncrest.desktop.desktop"
[ -f "$entry" ] || fail "no desktop entry"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$entry" || fail "the desktop entry is not valid"
else
  echo "desktop-file-validate is missing (desktop-file-utils): the entry is not validated"
fi
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = ferncrest ] || fail "Exec is not the installed executable's name"
[ "$(key Icon)" = app.ferncrest.desktop ] || fail "Icon is not the installed icon's name"

for size in 16 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/app.ferncrest.desktop.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  found=$(identify -format '%wx%h' "$icon") || fail "the ${size}x${size} icon is not an image"
  [ "$found" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $found"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/app.ferncrest.desktop.svg" ] || fail "no scalable icon"
echo "ok: installed into a prefix"
