#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 600) at the same time, starting from the saved corpus. New inputs go to a
# scratch corpus, not into the repository.
# Usage: sh scripts/run-fuzzers.sh [SECONDS] [BUILD_FOLDER (build-fuzz)]
set -e
seconds=${1:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-build-fuzz}
case $build in
  /*) ;;
  *) build="$root/$build" ;;
esac
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DLINEMEND_FUZZ=ON \
  -DLINEMEND_TESTS=OFF -DLINEMEND_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
scratch="$build/corpus-scratch"
mkdir -p "$scratch"
pids=""
for source in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  mkdir -p "$scratch/$name"
  echo "fuzzing $name for $seconds s"
  (cd "$build" && "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
    "$scratch/$name" "$root/fuzz/corpus/$name") >"$build/$name.log" 2>&1 &
  pids="$pids $!"
done
status=0
for pid in $pids; do wait "$pid" || status=1; done
for source in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  printf '%s: ' "$name"
  grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$build/$name.log" | tail -1
  grep -E 'ERROR|SUMMARY' "$build/$name.log" | head -3 || true
done
exit $status
