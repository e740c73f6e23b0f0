#!/bin/sh
# Screenshots of the harness with headless Chromium, at the default and the minimum window size,
# in both languages. Needs the Vite dev server (npx vite --port 5199) and Debian's chromium.
# Usage: sh dev/screenshots.sh OUTPUT_DIR [BASE_URL] [NAME_FILTER]
set -eu
out=${1:?output folder}
base=${2:-http://localhost:5199/dev/harness.html}
only=${3:-}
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
preview:scenario=preview
search:view=search&search=re
search-filters:view=search&search=report&filters=1
search-empty:view=search
search-none:view=search&search=zzzz
quick:quick=re
quick-empty:quick=
quick-add:workspace=w4&quickadd=1&quick=q
timeline:view=activity
timeline-day:view=activity&day=today
notes-failed:notefail=1&scroll=.notes-card
exit-blocked:exitfail=1
exit-blocked-away:exitfail=away
settings:view=settings
settings-tracking:view=settings&tracking=ask&scroll=.document-tracking
settings-data:view=settings&scroll=%23grants-heading
settings-empty:view=settings&scenario=empty
update-unconfigured:view=settings&update=unconfigured&scroll=.technical-note
update-idle:view=settings&update=idle&scroll=.technical-note
update-checking:view=settings&update=checking&scroll=.technical-note
update-available:view=settings&update=available&scroll=.technical-note
update-downloading:view=settings&update=downloading&scroll=.technical-note
update-ready:view=settings&update=ready&scroll=.technical-note
update-installing:view=settings&update=installing&scroll=.technical-note
update-error:view=settings&update=error&scroll=.technical-note
update-banner:update=ready
update-screen:update=ready&install=1
drop-dragging:drag=1
drop-checking:view=favorites&dropping=1
drop-summary:workspace=w2&summary=1"
# $0, $1 and $2 below are the inner shell's (name, size, query), expanded there, not here.
# shellcheck disable=SC2016
for lang in zh en; do
  for size in 1280,840 900,640; do
    echo "$cases" | while IFS=: read -r name query; do
      case "$name" in *"$only"*) echo "$name-$lang-$(echo "$size" | tr , x) $size lang=$lang&$query" ;; esac
    done
  done
done | xargs -P 4 -L 1 sh -c 'timeout 120 chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
  --force-device-scale-factor=1 --window-size="$1" --virtual-time-budget=6000 \
  --screenshot="'"$out"'/$0.png" "'"$base"'?$2" >/dev/null 2>&1'
