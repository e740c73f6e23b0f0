#!/usr/bin/env bash
# The checks that need no build, run first so that they fail fast: the shell scripts (shellcheck),
# the includes between the layers and between the core's subsystems (each check with its own
# test), the C++ formatting (clang-format must leave every file as it is) and the front end
# (ESLint and Prettier).
set -euo pipefail
root=$1
cd "$root"

mapfile -t scripts < <(git ls-files -- '*.sh' .ci/run)
shellcheck "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts"

bash tests/scripts/check_layers_test.sh
bash scripts/check_layers.sh
bash scripts/check_core_layers.sh "$root"

mapfile -t sources < <(git ls-files -- '*.h' '*.cpp' | grep -vE '^ui/')
clang-format --dry-run --Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files formatted"

bash scripts/ui_lint.sh "$root"
