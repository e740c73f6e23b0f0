#!/usr/bin/env bash
# Fails on an #include that goes up a layer or across to a target beside it. Every target's
# include path is the project root, so the build alone cannot refuse such an include; this check
# does, on the source tree alone (no build needed).
#
# The targets, from the bottom: base < platform (its interfaces; platform/linux implements them
# and nothing else includes it) < core/records < core < net < titles, updates (beside each other)
# < app < shell. The shell sees of the application only the seam: app::Application, the ShellPort
# it implements, the records they pass (calls, window and run events, command hooks, the shell's
# refusal texts) and the context it is started with (app/config/).
#
# Usage: scripts/check_layers.sh [source root]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

dirs=(base platform core net titles updates app shell)
grep -rHnE --include='*.h' --include='*.cpp' --include='*.h.in' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
  "${dirs[@]}" | awk '
  function layer(path) {
    if (path ~ /^base\//) return "base"
    if (path ~ /^platform\/linux\//) return "platform_linux"
    if (path ~ /^platform\//) return "platform"
    if (path ~ /^core\/records\//) return "records"
    if (path ~ /^core\//) return "core"
    if (path ~ /^(net|titles|updates|app|shell)\//) { split(path, part, "/"); return part[1] }
    return ""
  }
  function seam(path) {
    return path ~ /^app\/(application|shell_port|command_call|command_hooks|window_event|run_event|shell_texts)\.h$/ ||
           path ~ /^app\/config\/[a-z_]+\.h$/
  }
  BEGIN {
    may["base"] = " base "
    may["platform"] = " base platform "
    may["platform_linux"] = " base platform platform_linux "
    may["records"] = " base records "
    may["core"] = " base platform records core "
    may["net"] = " base net "
    may["titles"] = " base records net titles "
    may["updates"] = " base records net updates "
    may["app"] = " base platform records core net titles updates app "
    may["shell"] = " base platform records app shell "
    bad = 0
  }
  {
    file = $0; sub(/:.*/, "", file)
    line = $0; sub(/^[^:]*:/, "", line); number = line; sub(/:.*/, "", number)
    target = line; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    from = layer(file)
    to = layer(target)
    if (to == "") next  # not a header of a layer (a generated or third-party one)
    if (index(may[from], " " to " ") == 0 || (from == "shell" && to == "app" && !seam(target))) {
      printf "%s:%s: %s may not include \"%s\" (%s)\n", file, number, from, target, to
      bad = 1
    }
  }
  END { exit bad }
' && echo "layers: no include goes up a layer or across"
