#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the warning-clean build, the
# ASan+UBSan build, the TSan build of the threaded suites, the bounded fuzz runs and the
# front-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/deps.sh

step() { printf '\n==== %s\n' "$*"; }

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERNCREST_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

step "build (warnings as errors)"
configure_and_build build/ci
step "tests"
ctest --test-dir build/ci --output-on-failure -j "$jobs"

step "build with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build build/asan -DFERNCREST_SANITIZE=address,undefined -DFERNCREST_UI=OFF
step "tests under ASan+UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE e2e

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  step "$(basename "$extra")"
  bash "$extra" "$root"
done
step "all test stages passed"
