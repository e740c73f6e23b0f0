#!/usr/bin/env bash
# Front-end lint: installs the pinned packages of ui/ and checks it with ESLint (the recommended
# and the React hooks rules) and Prettier. Nothing is written; `npm run format` in ui/ rewrites.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root/ui"
sh "$root/scripts/npm_ready.sh" .
npm run --silent lint
