#!/bin/sh
# Runs every benchmark of bench/ from a Release build and prints its figures.
# SIZES: the large inputs in MB (default "200 2048"), in a scratch folder on
# the disk that holds TMPDIR. The whole program is measured on a quiet
# machine and beside LOAD busy loops (default half the CPUs), to show a busy
# one; LOAD=0 measures it once, quiet. BEFORE: an older build's program, to
# measure beside this one in the same rounds.
set -e
build=${1:-build}
sizes=${SIZES:-200 2048}
load=${LOAD:-$(( $(nproc) / 2 ))}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/linemend-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "== filter with its echo"
"$build/bench/filter_bench"
first=${sizes%% *}
echo "== cleaning pass beside dd bs=512 ($first MB)"
"$build/bench/cleaning_pass_bench" "$first" "$scratch"
programs="--binary $build/linemend"
if [ -n "${BEFORE:-}" ]; then programs="--binary $BEFORE $programs"; fi
echo "== whole program beside its floors, quiet ($sizes MB redirected, 20 MB on a pseudo-terminal)"
# shellcheck disable=SC2086 # one argument a size or an option
"$build/bench/whole_program_bench" $programs $sizes
if [ "$load" -gt 0 ]; then
  echo "== whole program beside its floors, $load busy loops ($sizes MB redirected)"
  # shellcheck disable=SC2086 # one argument a size or an option
  "$build/bench/whole_program_bench" --load "$load" --pty 0 $programs $sizes
fi
echo "== one folder of 1,000,000 and of 2,000,000 entries (needs root for its tmpfs)"
"$build/bench/big_folder_bench" || true
