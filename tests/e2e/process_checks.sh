#!/bin/sh
# The real executable under Xvfb (run by ctest through xvfb-run): one instance per user, the data
# folder by the XDG rules, and the page's web process. Usage: process_checks.sh <executable>
# <case>, where <case> is
#   without-bus   no session bus: a second start is refused by the data folder's lock, with the
#                 message in both languages and a non-zero exit, and changes nothing there;
#   with-bus      on a session bus: a second start asks the first to show its window and ends 0;
#   relative-xdg  a relative XDG_DATA_HOME ("file:..." among them) is ignored for ~/.local/share;
#   web-process   when the page's web process ends, the page is loaded again in a new one.
set -u
binary=$1
case_name=$2
work=$(mktemp -d)
first=
cleanup() {
  [ -n "$first" ] && kill -KILL "$first" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Only the with-bus case reaches a session bus (its own, from dbus-run-session); no case may meet
# an instance running on the desktop's bus.
[ "$case_name" = with-bus ] || export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
export HOME="$work/home"
export XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
folder="$XDG_DATA_HOME/app.ferncrest.desktop"

# Starts the first instance and waits until set-up has opened the library in `$1`.
start_first() {
  "$binary" > "$work/first.log" 2>&1 &
  first=$!
  tries=0
  until [ -s "$1/ferncrest.sqlite3" ]; do
    kill -0 "$first" 2>/dev/null || { cat "$work/first.log"; fail "the first instance ended"; }
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "the first instance did not open its library"
    sleep 0.1
  done
}

# The data folder's files with sizes and times (not the folder's own time: the first instance's
# background work may make and remove short-lived files there). The update check's folder is left
# out: the first instance makes it whenever its check starts, which may be after the folder settled.
folder_files() {
  find "$1" -mindepth 1 -maxdepth 1 ! -name updates -printf '%f %s %T@ %l\n' | sort
}

# What the data folder holds once the first instance stopped writing.
settled_listing() {
  listing=$(folder_files "$1")
  while sleep 0.5; do
    again=$(folder_files "$1")
    [ "$again" = "$listing" ] && break
    listing=$again
  done
  echo "$listing"
}

# The web process of the first instance's page (its pid), if any.
web_process() {
  ps -o pid=,comm= --ppid "$first" | awk '$2 ~ /^WebKitWebProces/ { print $1; exit }'
}

# Ends the first instance by a termination signal (an exit request) and waits for it.
stop_first() {
  kill -TERM "$first"
  wait "$first"
  first=
}

case "$case_name" in
  without-bus)
    start_first "$folder"
    before=$(settled_listing "$folder")
    status=0
    "$binary" > "$work/second.out" 2> "$work/second.err" || status=$?
    cat "$work/second.err"
    [ "$status" -ne 0 ] || fail "the second start ended with 0"
    grep -q "FernCrest 已在运行" "$work/second.err" || fail "no Chinese message"
    grep -q "FernCrest is already running" "$work/second.err" || fail "no English message"
    after=$(folder_files "$folder")
    [ "$before" = "$after" ] || { printf "before:\n%s\nafter:\n%s\n" "$before" "$after"; fail "the second start changed the data folder"; }
    kill -0 "$first" || fail "the first instance ended"
    stop_first
    ;;
  with-bus)
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus (run under dbus-run-session)"
    start_first "$folder"
    status=0
    XDG_DATA_HOME="$work/other" timeout 30 "$binary" > "$work/second.log" 2>&1 || status=$?
    cat "$work/second.log"
    [ "$status" -eq 0 ] || fail "the second start ended with $status"
    [ ! -e "$work/other" ] || fail "the second start made a data folder of its own"
    kill -0 "$first" || fail "the first instance ended"
    stop_first
    ;;
  relative-xdg)
    cd "$work" || exit 1
    for relative in "file:data" "file:$work/data?mode=memory" "data"; do
      rm -rf "$HOME/.local"
      export XDG_DATA_HOME="$relative"
      start_first "$HOME/.local/share/app.ferncrest.desktop"
      stop_first
      if [ -e "$work/file:data" ] || [ -e "$work/data" ]; then
        fail "\"$relative\" was used as a path"
      fi
    done
    ;;
  web-process)
    start_first "$folder"
    victim=$(web_process)
    [ -n "$victim" ] || fail "the page has no web process"
    settled_listing "/proc/$victim/fd" > /dev/null  # the page has loaded
    sleep 2  # and the process is past its start, also on a busy machine
    kill -KILL "$victim"
    tries=0
    while :; do
      successor=$(web_process)
      [ -n "$successor" ] && [ "$successor" != "$victim" ] && break
      tries=$((tries + 1))
      [ "$tries" -le 600 ] || fail "the page was not loaded again"
      sleep 0.1
    done
    sleep 1
    [ "$(web_process)" = "$successor" ] || fail "the new web process did not stay"
    kill -0 "$first" || fail "the application ended"
    stop_first
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
