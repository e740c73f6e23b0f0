#!/usr/bin/env bash
# Front-end tests: installs the pinned packages and runs Vitest once.
set -euo pipefail
root=$1
cd "$root/ui"
[ -d node_modules ] || npm ci --no-audit --no-fund
npx --no vitest run
