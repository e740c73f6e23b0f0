#!/bin/sh
# Screenshots of the harness with headless Chromium, at the default and the minimum window size,
# in both languages. Needs the Vite dev server (npx vite --port 5199) and Debian's chromium.
# Usage: sh dev/screenshots.sh OUTPUT_DIR [BASE_URL]
set -eu
out=${1:?output folder}
base=${2:-http://localhost:5199/dev/harness.html}
mkdir -p "$out"
shoot() {
  name=$1 size=$2 query=$3
  chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
    --window-size="$size" --virtual-time-budget=4000 --screenshot="$out/$name.png" \
    "$base?$query" >/dev/null 2>&1
}
for lang in zh en; do
  for size in 1280,840 900,640; do
    tag="$lang-$(echo "$size" | tr , x)"
    shoot "home-$tag" "$size" "lang=$lang"
    shoot "workspaces-$tag" "$size" "lang=$lang&view=workspaces"
    shoot "workspace-$tag" "$size" "lang=$lang&workspace=w1"
    shoot "favorites-$tag" "$size" "lang=$lang&view=favorites"
    shoot "form-web-$tag" "$size" "lang=$lang&form=web&type=example.com"
    shoot "first-use-$tag" "$size" "lang=$lang&scenario=empty"
  done
done
