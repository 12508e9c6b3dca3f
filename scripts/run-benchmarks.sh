#!/bin/sh
# Runs every benchmark of bench/ from a Release build and prints its figures.
# Sizes: SIZE_MB for the large inputs (default 200), in a scratch directory.
set -e
build=${1:-build}
size=${SIZE_MB:-200}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/linemend-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "== filter with its echo"
"$build/bench/filter_bench"
echo "== cleaning pass beside dd bs=512 ($size MB)"
"$build/bench/cleaning_pass_bench" "$size" "$scratch"
echo "== whole program ($size MB redirected, 20 MB on a pseudo-terminal)"
"$build/bench/whole_program_bench" "$size" 20
echo "== one folder of 2,000,000 entries (needs root for its tmpfs)"
"$build/bench/big_folder_bench" || true
