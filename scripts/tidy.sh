#!/usr/bin/env bash
# clang-tidy (the repo's .clang-tidy) over the project's C++ sources: it must report nothing.
#
#   scripts/tidy.sh <root> <build-dir> [--full]
#
# clang-tidy's findings for a source depend only on the source, the headers it includes, the
# checks and the tool. .ci/tidy-base names the last commit at which a full run found nothing and
# the clang-tidy that ran; without --full, only the sources that include a file changed since that
# commit (committed or not) are checked, found through the build's header dependencies (the build
# must have run). A full run is made instead when there is no such commit, when the checks, the
# build files or the tool changed, or when asked; a full run that finds nothing on a tree without
# uncommitted changes writes .ci/tidy-base anew (commit it).
set -euo pipefail
root=$1
build=$2
full=${3:-}
cd "$root"
base_file=.ci/tidy-base
version=$(clang-tidy --version | grep -m1 -i 'version')
jobs=$(nproc)

# The project's translation units: every source file of the compile database outside the tests,
# benchmarks and fuzz targets, as paths relative to the root.
mapfile -t units < <(python3 - "$build/compile_commands.json" "$root" <<'PY'
import json, os, sys
root = os.path.realpath(sys.argv[2])
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.realpath(os.path.join(entry["directory"], entry["file"])), root)
    if path.endswith(".cpp") and not path.startswith(("tests/", "bench/", "fuzz/", "..", "build/")):
        print(path)
PY
)

why_full=""
base=""
if [ "$full" = "--full" ]; then
  why_full="asked for"
elif [ ! -f "$base_file" ]; then
  why_full="no $base_file"
else
  base=$(sed -n 's/^commit //p' "$base_file")
  if ! git merge-base --is-ancestor "$base" HEAD 2> /dev/null; then
    why_full="$base is not an ancestor of HEAD"
  elif [ "$(sed -n 's/^tool //p' "$base_file")" != "$version" ]; then
    why_full="another clang-tidy than at $base"
  fi
fi

if [ -z "$why_full" ]; then
  changed=$( (git diff --name-only "$base" --; git ls-files --others --exclude-standard) | sort -u)
  if grep -qE '^(\.clang-tidy|CMakeLists\.txt|.*/CMakeLists\.txt|cmake/.*)$' <<< "$changed"; then
    why_full="the checks or the build files changed since $base"
  fi
fi

if [ -n "$why_full" ]; then
  echo "clang-tidy: every unit (${#units[@]}): $why_full"
  checked=("${units[@]}")
else
  # The units whose source or included headers changed, from ninja's dependency log.
  mapfile -t checked < <(ninja -C "$build" -t deps | python3 -c '
import os, sys
root = os.path.realpath(sys.argv[1]); build = os.path.realpath(sys.argv[2])
changed = set(sys.argv[3].split()); units = set(sys.argv[4].split())
hit, obj_src = set(), None
for line in sys.stdin:
    if not line.strip():
        continue
    if not line.startswith(" "):
        obj_src = None
        continue
    dep = os.path.relpath(os.path.realpath(os.path.join(build, line.strip())), root)
    if obj_src is None:
        obj_src = dep  # the first dependency of an object is its source
        if dep not in units:
            obj_src = ""
    if obj_src and dep in changed:
        hit.add(obj_src)
print("\n".join(sorted(hit)))
' "$root" "$build" "$changed" "${units[*]}")
  echo "clang-tidy: ${#checked[@]} of ${#units[@]} units include a file changed since $base"
fi

log=$build/clang-tidy.log
: > "$log"
if ((${#checked[@]})); then
  printf '%s\n' "${checked[@]}" |
    xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet >> "$log" 2>&1 || true
fi
if grep -qE '(warning|error): ' "$log"; then
  grep -E '(warning|error): ' "$log" | sort -u | head -50
  exit 1
fi
echo "clang-tidy: no findings"

if [ -n "$why_full" ] && [ -z "$(git status --porcelain -- . ':!.ci/tidy-base' ':!build')" ]; then
  printf 'commit %s\ntool %s\n' "$(git rev-parse HEAD)" "$version" > "$base_file"
  echo "clang-tidy: $base_file now names $(git rev-parse --short HEAD)"
fi
