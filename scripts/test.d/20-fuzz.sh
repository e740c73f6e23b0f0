#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them side by side (each on one core), each for
# a bounded time on its seed corpus.
set -euo pipefail
root=$1
seconds=${FERNCREST_FUZZ_SECONDS:-60}
targets=()
for source in "$root"/fuzz/*_fuzz.cpp; do
  [ -e "$source" ] || continue
  name=${source##*/}
  targets+=("${name%.cpp}")
done
[ "${#targets[@]}" -gt 0 ] || { echo "no fuzz targets"; exit 0; }
flags=${FERNCREST_CI_FLAGS:--O2 -g -DNDEBUG}  # the CI run's, when it runs this
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DFERNCREST_FUZZ=ON -DFERNCREST_TESTS=OFF -DFERNCREST_SHELL=OFF -DFERNCREST_UI=OFF
cmake --build "$root/build/fuzz" -j "$(nproc)" --target "${targets[@]}"

pids=()
for t in "${targets[@]}"; do
  work="$root/build/fuzz/corpus-$t"
  mkdir -p "$work"
  seeds=()
  [ -d "$root/fuzz/corpus/$t" ] && seeds+=("$root/fuzz/corpus/$t")
  echo "fuzzing $t for ${seconds}s"
  "$root/build/fuzz/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -timeout=10 -print_final_stats=1 "$work" "${seeds[@]}" > "$work.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  echo "---- $t"
  tail -n 15 "$root/build/fuzz/corpus-$t.log"
  if [ "$status" -ne 0 ]; then
    echo "fuzzer $t failed ($status); its log: $root/build/fuzz/corpus-$t.log"
    failed=$status
  fi
done
exit "$failed"
