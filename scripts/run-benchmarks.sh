#!/bin/sh
# Runs every benchmark of bench/ from a Release build and prints its figures.
# SIZES: the large inputs in MB (default "200 2048"), in a scratch folder on
# the disk that holds TMPDIR. LOAD: busy loops that run beside the whole
# program's rounds (default half the CPUs), to show a busy machine; 0 for none.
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
echo "== whole program beside its floor ($sizes MB redirected, 20 MB on a pseudo-terminal)"
# shellcheck disable=SC2086 # one argument a size
"$build/bench/whole_program_bench" --load "$load" $sizes
echo "== one folder of 1,000,000 and of 2,000,000 entries (needs root for its tmpfs)"
"$build/bench/big_folder_bench" || true
