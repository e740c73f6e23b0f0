#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need, when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  libsqlite3-dev nlohmann-json3-dev libboost1.81-dev libcurl4-openssl-dev libcpp-httplib-dev
  libgumbo-dev libicu-dev libssl-dev libsodium-dev uuid-dev libbrotli-dev brotli libpng-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth x11-utils imagemagick dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev minisign
  # The install test validates the desktop entry; the end-to-end test presses keys on the window.
  desktop-file-utils xdotool
  # The web view shows the Chinese interface and Chinese file names only with a CJK font, and
  # the interface's emoji (the companion card's seedling) only with a colour emoji font.
  fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from another package source with npm inside; only add Debian's when absent.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

for npm_project in ui tests/e2e; do
  if [ -f "$(dirname "$0")/../$npm_project/package.json" ]; then
    sh "$(dirname "$0")/npm_ready.sh" "$(dirname "$0")/../$npm_project"
  fi
done
