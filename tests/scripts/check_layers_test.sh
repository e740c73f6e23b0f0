#!/usr/bin/env bash
# scripts/check_layers.sh on a tree made here: one file per case, each with one include, and the
# check must name exactly the files whose include goes up a layer or across.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# file | the header it includes | allowed or refused
cases='
base/a.h|base/utf8.h|allowed
base/b.h|platform/file_system.h|refused
platform/a.h|base/expected.h|allowed
platform/b.h|platform/linux/unique_fd.h|refused
platform/linux/a.cpp|platform/linux/unique_fd.h|allowed
platform/linux/b.cpp|platform/services.h|allowed
core/records/a.h|core/records/app_error.h|allowed
core/records/b.h|core/store/errors.h|refused
core/store/a.cpp|platform/services.h|allowed
core/store/b.cpp|platform/linux/system_facts.h|refused
core/store/c.cpp|net/http_client.h|refused
net/a.cpp|base/url.h|allowed
net/b.cpp|core/records/result.h|refused
titles/a.cpp|net/http_client.h|allowed
titles/b.cpp|core/records/web_page.h|allowed
titles/c.cpp|updates/update_state.h|refused
titles/d.cpp|core/store/store.h|refused
updates/a.cpp|net/http_client.h|allowed
updates/b.cpp|titles/fetch_pipeline.h|refused
updates/c.cpp|app/app_handle.h|refused
app/a.cpp|updates/update_state.h|allowed
app/b.cpp|core/store/store.h|allowed
app/c.cpp|shell/shell_app.h|refused
shell/a.cpp|app/application.h|allowed
shell/b.cpp|app/config/app_context.h|allowed
shell/c.cpp|app/router.h|refused
shell/d.cpp|core/store/store.h|refused
shell/e.cpp|app/config/deeper/x.h|refused
app/d.cpp|third_party/x.h|allowed
'

expected=$(mktemp)
while IFS='|' read -r file header verdict; do
  [ -n "$file" ] || continue
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include "%s"\n' "$header" > "$tree/$file"
  [ "$verdict" = refused ] && printf '%s\n' "$file"
done <<< "$cases" | sort > "$expected"
for dir in base platform core net titles updates app shell; do
  mkdir -p "$tree/$dir"
done

status=0
output=$(bash "$check" "$tree") || status=$?
named=$(printf '%s\n' "$output" | grep -oE '^[^:]+\.(h|cpp):' | tr -d ':' | sort || true)
if [ "$status" -eq 0 ] || [ "$named" != "$(cat "$expected")" ]; then
  echo "check_layers_test: expected exit 1 naming:"
  cat "$expected"
  echo "got exit $status with:"
  printf '%s\n' "$output"
  rm -f "$expected"
  exit 1
fi
rm -f "$expected"

# Without the refused includes the tree passes.
while IFS='|' read -r file _ verdict; do
  [ "$verdict" != refused ] || rm "$tree/$file"
done <<< "$cases"
if ! output=$(bash "$check" "$tree"); then
  echo "check_layers_test: a tree that keeps to the layers was refused:"
  printf '%s\n' "$output"
  exit 1
fi
echo "check_layers_test: every include that leaves its layer is named, and only those"
