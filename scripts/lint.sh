#!/usr/bin/env bash
# The checks that need only the source tree, no build, so CI runs them first and fails fast: every
# shell script of the project through shellcheck, and the check that no include goes up a layer
# (with its own test).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t scripts < <(find scripts tests -name '*.sh' -not -path '*/node_modules/*' | sort)
shellcheck .ci/run "${scripts[@]}"
echo "shellcheck: .ci/run and ${#scripts[@]} scripts clean"
bash tests/scripts/check_layers_test.sh
bash scripts/check_layers.sh
