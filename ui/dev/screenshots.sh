#!/bin/sh
# Screenshots of the harness with headless Chromium, at the default and the minimum window size,
# in both languages. Needs the Vite dev server (npx vite --port 5199) and Debian's chromium.
# Usage: sh dev/screenshots.sh OUTPUT_DIR [BASE_URL]
set -eu
out=${1:?output folder}
base=${2:-http://localhost:5199/dev/harness.html}
mkdir -p "$out"
cases="home:
workspaces:view=workspaces
workspace:workspace=w1
favorites:view=favorites
first-use:scenario=empty
selection:workspace=w1&select=2
menu:workspace=w1&menu=1
form-web:form=web&type=example.com
form-delete:workspace=w1&form=delete
form-link:workspace=w1&select=2&form=link
preview:scenario=preview"
for lang in zh en; do
  for size in 1280,840 900,640; do
    echo "$cases" | while IFS=: read -r name query; do
      echo "$name-$lang-$(echo "$size" | tr , x) $size lang=$lang&$query"
    done
  done
done | xargs -P 4 -L 1 sh -c 'timeout 120 chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
  --force-device-scale-factor=1 --window-size="$1" --virtual-time-budget=4000 \
  --screenshot="'"$out"'/$0.png" "'"$base"'?$2" >/dev/null 2>&1'
