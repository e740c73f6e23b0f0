#!/bin/sh
# The executable without a display: "FernCrest startup failed: ..." on standard error, exit 101.
binary=$1
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$binary" 2>&1 >/dev/null)
status=$?
echo "$err"
[ "$status" -eq 101 ] || { echo "exit status $status, expected 101"; exit 1; }
case "$err" in
  "FernCrest startup failed: "*) exit 0 ;;
  *) echo "unexpected message"; exit 1 ;;
esac
