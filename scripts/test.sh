#!/usr/bin/env bash
# Installs what is missing, then checks and tests everything, cheapest and quickest to fail first:
# the linters and the front-end tests (no C++ build needed), the warning-clean build with its tests
# and clang-tidy, the ASan+UBSan build, the TSan build of the threaded suites, the bounded fuzz runs
# and the end-to-end tests (their test executable is built in the warning-clean tree).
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
# Two tests more than processors run at once: several tests spend half a minute waiting on a
# real-time deadline, and would otherwise keep a processor idle all that while.
run_ctest() {  # build dir, extra ctest args... (the log goes to $CTEST_LOG or <dir>/ctest.log)
  local dir=$1; shift
  local log=${CTEST_LOG:-$dir/ctest.log}
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$((jobs + 2))" "$@" 2>&1 | tee "$log" || status=$?
  sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$log" |
    awk '{ print $1 - $2, $2 }' >> "$FERNCREST_TEST_COUNTS"
  return "$status"
}

# Line tables only (-g1, without the variable-location pass that line tables do not use): stack
# traces keep their files and lines at about half the compile time of full debug information.
# The sanitizer builds compile the code under test at -O1, as the sanitizers' authors advise, and
# the test sources at -O0: the instrumentation stays whole, and those two builds take half the
# time they took at -O2. The warning-clean build keeps -O2 for the code under test (the warnings
# that need the optimizer's data flow, and the tests of the optimized code) and -O1 for the tests.
debug="-g1 -fno-var-tracking -DNDEBUG"
export FERNCREST_CI_FLAGS="-O2 $debug"
configure() {  # dir, code flags, test-source flags, extra cmake args...
  local dir=$1 flags=$2 test_flags=$3; shift 3
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERNCREST_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DFERNCREST_TEST_OPTIMIZE="$test_flags" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld "$@"
}

step "install what is missing"
bash scripts/deps.sh

# Nothing here needs a build: linters of the scripts, the layers and both languages' formatting.
step "linters"
bash scripts/lint.sh "$root"

step "front-end tests"
bash scripts/test.d/10-ui.sh "$root"

step "configure"
configure build/ci "$FERNCREST_CI_FLAGS" -O1 -DFERNCREST_BENCH=ON  # benchmarks: built, never run

step "build (warnings as errors)"
cmake --build build/ci -j "$jobs"

step "clang-tidy"
bash scripts/tidy.sh "$root" build/ci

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
configure build/asan "-O1 $debug" -O0 -DFERNCREST_SANITIZE=address,undefined -DFERNCREST_UI=OFF \
  -DFERNCREST_WERROR=OFF
cmake --build build/asan -j "$jobs"
step "tests under ASan+UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan -LE e2e -E "$long_test"

# ThreadSanitizer looks at the suites whose code runs threads: the records' suite runs none.
threaded_suites=(test_base test_platform test_core test_net test_titles test_updates test_app)
step "build of the threaded suites with ThreadSanitizer"
configure build/tsan "-O1 $debug" -O0 -DFERNCREST_SANITIZE=thread -DFERNCREST_SHELL=OFF \
  -DFERNCREST_UI=OFF -DFERNCREST_WERROR=OFF
cmake --build build/tsan -j "$jobs" --target "${threaded_suites[@]}"
# Of their tests, those that run on one thread are left to the other builds: TSan sees nothing in
# them, and they are the slowest under it (restores at every failing write, the search and
# read-model equivalences).
single_threaded='^(BackupFaultsTest|SearchPropertyTest|Seeds/ReadModelEquivalenceTest)\.'
step "tests under TSan"
TSAN_OPTIONS=halt_on_error=1 run_ctest build/tsan -LE e2e -E "$long_test|$single_threaded" \
  -L "^($(IFS='|'; echo "${threaded_suites[*]}"))\$"

step "the scan killed at random moments (started with the tests)"
long_status=0
wait "$long_pid" || long_status=$?
cat build/ci/long-test.log
[ "$long_status" -eq 0 ]

step "fuzzing"
bash scripts/test.d/20-fuzz.sh "$root"
step "end-to-end tests"
bash scripts/test.d/30-e2e.sh "$root"

step "all test stages passed"
end_stage
cat "$stage_times"
awk '{ p += $1; f += $2 } END { printf "total: %d passed, %d failed\n", p, f }' "$FERNCREST_TEST_COUNTS"
