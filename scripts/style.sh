#!/usr/bin/env bash
# Formatting and static analysis of the C++ sources: clang-format must leave every file as it is,
# the core's subsystems must include each other only downward (check_core_layers.sh), and
# clang-tidy (the repo's .clang-tidy) must report nothing. Needs the configured build/ci (its
# compile_commands.json), not a built one.
set -euo pipefail
root=$1
cd "$root"
mapfile -t sources < <(git ls-files -- 'base/*' 'platform/*' 'core/*' 'net/*' 'titles/*' \
  'updates/*' 'app/*' 'shell/*' 'tests/*' 'bench/*' 'fuzz/*.cpp' | grep -E '\.(h|cpp)$')
clang-format --dry-run --Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files formatted"
bash scripts/check_core_layers.sh "$root"
run-clang-tidy -quiet -p build/ci -j "$(nproc)" \
  "^$root/(base|platform|core|net|titles|updates|app|shell)/.*\.cpp$" \
  > build/clang-tidy.log 2>&1 || true
if grep -qE '(warning|error): ' build/clang-tidy.log; then
  grep -E '(warning|error): ' build/clang-tidy.log | sort -u | head -50
  exit 1
fi
echo "clang-tidy: no findings"
