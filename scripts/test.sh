#!/usr/bin/env bash
# Installs what is missing, checks formatting and static analysis, builds, and runs every test:
# the warning-clean build, the ASan+UBSan build, the TSan build of the threaded suites, the
# front-end tests, the bounded fuzz runs and the end-to-end tests (their test executable is built
# in the warning-clean tree by that stage).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

# Each stage's wall time goes to build/stage-times.txt; the run ends by printing them.
stage_times="$root/build/stage-times.txt"
stage=""
stage_start=$SECONDS
end_stage() {
  [ -z "$stage" ] || printf '%6ds  %s\n' $((SECONDS - stage_start)) "$stage" >> "$stage_times"
}
step() {
  end_stage
  stage=$*
  stage_start=$SECONDS
  printf '\n==== %s\n' "$*"
}

# Every stage adds "<passed> <failed>" lines here; the last line of the run sums them up.
export FERNCREST_TEST_COUNTS="$root/build/test-counts.txt"
mkdir -p build && : > "$FERNCREST_TEST_COUNTS" && : > "$stage_times"
run_ctest() {  # build dir, extra ctest args... (the log goes to $CTEST_LOG or <dir>/ctest.log)
  local dir=$1; shift
  local log=${CTEST_LOG:-$dir/ctest.log}
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log" || status=$?
  sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$log" |
    awk '{ print $1 - $2, $2 }' >> "$FERNCREST_TEST_COUNTS"
  return "$status"
}

# Line tables only (-g1): stack traces keep their files and lines, and compiling takes half the
# time it takes with full debug information.
export FERNCREST_CI_FLAGS="-O2 -g1 -DNDEBUG"
configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERNCREST_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$FERNCREST_CI_FLAGS" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$FERNCREST_CI_FLAGS" "$@"
}

step "install what is missing"
bash scripts/deps.sh

# Formatting and static analysis first: they need only the configured tree and fail fast.
step "configure"
configure build/ci -DFERNCREST_BENCH=ON  # benchmarks are built, never run as tests
step "clang-format and clang-tidy"
bash scripts/style.sh "$root"

step "build (warnings as errors)"
cmake --build build/ci -j "$jobs"
# The scan killed at random moments checks what the database keeps across SIGKILL, which no
# sanitizer looks at. It runs minutes in one process, so it runs in the plain build only, beside
# the sanitizer stages, and the run waits for it before the other stages.
long_test='^ScanCrashTest\.'

step "tests"
run_ctest build/ci -E "$long_test"
set -m  # a process group of its own, ended with the run whatever way the run ends
CTEST_LOG=build/ci/long-test.log run_ctest build/ci -R "$long_test" > /dev/null 2>&1 &
long_pid=$!
set +m
trap 'kill -- -"$long_pid" 2> /dev/null || true' EXIT

step "build with AddressSanitizer and UndefinedBehaviorSanitizer"
# Sanitizer builds keep warnings on but not fatal: GCC 12 reports false maybe-uninitialized
# findings inside libstdc++ when instrumented.
configure build/asan -DFERNCREST_SANITIZE=address,undefined -DFERNCREST_UI=OFF -DFERNCREST_WERROR=OFF
cmake --build build/asan -j "$jobs"
step "tests under ASan+UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan -LE e2e -E "$long_test"

step "build of the library and application suites with ThreadSanitizer"
configure build/tsan -DFERNCREST_SANITIZE=thread -DFERNCREST_SHELL=OFF -DFERNCREST_UI=OFF \
  -DFERNCREST_WERROR=OFF
cmake --build build/tsan -j "$jobs"
step "tests under TSan"
TSAN_OPTIONS=halt_on_error=1 run_ctest build/tsan -LE e2e -E "$long_test"

step "the scan killed at random moments (started with the tests)"
long_status=0
wait "$long_pid" || long_status=$?
cat build/ci/long-test.log
[ "$long_status" -eq 0 ]

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  step "$(basename "$extra")"
  bash "$extra" "$root"
done
step "all test stages passed"
end_stage
cat "$stage_times"
awk '{ p += $1; f += $2 } END { printf "total: %d passed, %d failed\n", p, f }' "$FERNCREST_TEST_COUNTS"
