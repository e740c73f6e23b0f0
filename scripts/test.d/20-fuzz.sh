#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus.
set -euo pipefail
root=$1
seconds=${FERNCREST_FUZZ_SECONDS:-60}
targets=$(cd "$root/fuzz" && ls ./*_fuzz.cpp 2>/dev/null | sed 's|^\./||; s|\.cpp$||' || true)
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFERNCREST_FUZZ=ON -DFERNCREST_TESTS=OFF -DFERNCREST_SHELL=OFF -DFERNCREST_UI=OFF
for t in $targets; do
  cmake --build "$root/build/fuzz" -j "$(nproc)" --target "$t"
  work="$root/build/fuzz/corpus-$t"
  mkdir -p "$work"
  seeds=()
  [ -d "$root/fuzz/corpus/$t" ] && seeds+=("$root/fuzz/corpus/$t")
  echo "fuzzing $t for ${seconds}s"
  status=0
  "$root/build/fuzz/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -timeout=10 -print_final_stats=1 "$work" "${seeds[@]}" > "$work.log" 2>&1 || status=$?
  tail -n 15 "$work.log"
  [ "$status" -eq 0 ] || { echo "fuzzer $t failed ($status); its log: $work.log"; exit "$status"; }
done
