#!/usr/bin/env bash
# End-to-end tests: the real binary (built with the test hooks) under Xvfb, driven through
# WebKitWebDriver. Screenshots and the application's log are saved under build/e2e/.
set -euo pipefail
root=$1
build="$root/build/e2e"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFERNCREST_TESTS=OFF -DFERNCREST_E2E_HOOKS=ON
cmake --build "$build" -j "$(nproc)" --target ferncrest
(cd "$root/tests/e2e" && { [ -d node_modules ] || npm ci --no-audit --no-fund; })

run() {  # screen, expected initial size, output folder
  echo "end-to-end run on a $1 screen (window expected at $2)"
  FERNCREST_BIN="$build/shell/ferncrest" FERNCREST_E2E_OUT="$3" FERNCREST_E2E_EXPECT="$2" \
    FERNCREST_E2E_SCREEN="$1" \
    xvfb-run -a -s "-screen 0 $1x24" \
    node --test --test-concurrency=1 "$root/tests/e2e/shell.e2e.mjs" 2>&1 | tee "$3.log"
  if [ -n "${FERNCREST_TEST_COUNTS:-}" ]; then
    local passed failed
    passed=$(grep -oE '^(# |ℹ )pass [0-9]+' "$3.log" | grep -oE '[0-9]+' | tail -n 1)
    failed=$(grep -oE '^(# |ℹ )fail [0-9]+' "$3.log" | grep -oE '[0-9]+' | tail -n 1)
    echo "${passed:-0} ${failed:-0}" >> "$FERNCREST_TEST_COUNTS"
  fi
}
# A set-up that cannot open the library ends the process with its message.
setup_err=$(XDG_DATA_HOME=/dev/null/unusable xvfb-run -a "$build/shell/ferncrest" 2>&1 >/dev/null || true)
case "$setup_err" in
  *"Failed to setup app: error encountered during setup hook: "*) echo "set-up failure reported" ;;
  *) echo "set-up failure not reported: $setup_err"; exit 1 ;;
esac
run 1920x1080 1280x840 "$build/out-1920x1080"
# A work area too small for 1280 x 840 plus the 48 x 48 margin: the window opens smaller.
run 1024x768 976x720 "$build/out-1024x768"
echo "screenshots: $build/out-*/window.png, $build/out-*/screen.png"
