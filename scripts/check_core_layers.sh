#!/usr/bin/env bash
# The core's subsystems include each other only downward, in this order (lowest first):
#   records, store, library, search, continuity, locations, catalog
# A file of one subsystem may include a header of its own subsystem or of one below it; any
# include of a subsystem above it is reported, and the script fails.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
layers=(records store library search continuity locations catalog)
rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
status=0
while IFS= read -r file; do
  from=$(cut -d/ -f2 <<<"$file")
  from_rank=$(rank "$from")
  if [ "$from_rank" -lt 0 ]; then
    echo "$file: core/$from is not a known layer" >&2
    status=1
    continue
  fi
  while IFS= read -r to; do
    to_rank=$(rank "$to")
    if [ "$to_rank" -lt 0 ] || [ "$to_rank" -gt "$from_rank" ]; then
      echo "$file includes core/$to/, which is not below core/$from/" >&2
      status=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"core/\([a-z_]*\)/.*|\1|p' "$file" | sort -u)
done < <(git ls-files -- 'core/*.h' 'core/*.cpp')
[ "$status" -eq 0 ] && echo "core layers: every include points downward"
exit "$status"
