#!/bin/sh
# Installs the pinned npm packages of one project folder when node_modules is missing or was
# installed from another lock file (a stamp beside the packages remembers which).
set -eu
cd "$1"
stamp=node_modules/.installed-lock.json
if [ -d node_modules ] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
npm ci --no-audit --no-fund
cp package-lock.json "$stamp"
