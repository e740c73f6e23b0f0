#!/usr/bin/env bash
# Front-end tests: installs the pinned packages and runs Vitest once.
set -euo pipefail
root=$1
cd "$root/ui"
sh "$root/scripts/npm_ready.sh" .
log=$(mktemp)
status=0
npx --no vitest run 2>&1 | tee "$log" || status=$?
if [ -n "${FERNCREST_TEST_COUNTS:-}" ]; then
  summary=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^ *Tests ' | tail -n 1)
  passed=$(grep -oE '[0-9]+ passed' <<<"$summary" | grep -oE '[0-9]+' || echo 0)
  failed=$(grep -oE '[0-9]+ failed' <<<"$summary" | grep -oE '[0-9]+' || echo 0)
  echo "$passed $failed" >> "$FERNCREST_TEST_COUNTS"
fi
rm -f "$log"
exit "$status"
