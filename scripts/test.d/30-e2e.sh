#!/usr/bin/env bash
# End-to-end tests: the end-to-end test executable of the main build (build/ci: the application
# with the test hooks of tests/e2e/) under Xvfb, on a session bus of its own, driven through
# WebKitWebDriver. Screenshots and the application's log are saved under build/e2e/.
set -euo pipefail
root=$1
build="$root/build/ci"
out="$root/build/e2e"
cmake --build "$build" -j "$(nproc)" --target ferncrest_e2e
binary="$build/shell/ferncrest_e2e"
sh "$root/scripts/npm_ready.sh" "$root/tests/e2e"
mkdir -p "$out"

# The X server keeps running as it was when its last client leaves (-noreset): a case that ends
# the application and starts it again would otherwise meet the server while it resets, and the
# new application could not open the display.
run() {  # screen, expected initial size, output folder[, test file]
  echo "end-to-end run of ${4:-shell.e2e.mjs} on a $1 screen (window expected at $2)"
  FERNCREST_BIN="$binary" FERNCREST_E2E_OUT="$3" FERNCREST_E2E_EXPECT="$2" \
    FERNCREST_E2E_SCREEN="$1" \
    dbus-run-session -- xvfb-run -a -s "-screen 0 $1x24 -noreset" \
    node --test --test-concurrency=1 "$root/tests/e2e/${4:-shell.e2e.mjs}" 2>&1 | tee "$3.log"
  if [ -n "${FERNCREST_TEST_COUNTS:-}" ]; then
    local passed failed
    passed=$(grep -oE '^(# |ℹ )pass [0-9]+' "$3.log" | grep -oE '[0-9]+' | tail -n 1)
    failed=$(grep -oE '^(# |ℹ )fail [0-9]+' "$3.log" | grep -oE '[0-9]+' | tail -n 1)
    echo "${passed:-0} ${failed:-0}" >> "$FERNCREST_TEST_COUNTS"
  fi
}
# A set-up that cannot open the library ends the process with its message.
setup_err=$(XDG_DATA_HOME=/dev/null/unusable DBUS_SESSION_BUS_ADDRESS="unix:path=$out/no-bus" \
  xvfb-run -a "$binary" 2>&1 >/dev/null || true)
case "$setup_err" in
  *"Failed to setup app: error encountered during setup hook: "*) echo "set-up failure reported" ;;
  *) echo "set-up failure not reported: $setup_err"; exit 1 ;;
esac
run 1920x1080 1280x840 "$out/out-1920x1080"
# A work area too small for 1280 x 840 plus the 48 x 48 margin: the window opens smaller.
run 1024x768 976x720 "$out/out-1024x768"
# The ways out of the application: Ctrl+Q, and SIGTERM to its process group.
run 1920x1080 1280x840 "$out/out-quit" quit.e2e.mjs
echo "screenshots: $out/out-*/window.png, $out/out-*/screen.png"
