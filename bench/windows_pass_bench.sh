#!/bin/sh
# The Windows build's pass under wine beside the POSIX build's and dd bs=512,
# in the same run: a text of CR LF lines, input and output redirected, each
# figure the median of three rounds that take turns, each on a fresh copy.
# Usage: sh bench/windows_pass_bench.sh <linemend.exe> <POSIX linemend> [MB]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
absolute() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
exe=$(absolute "$1")
posix=$(absolute "$2")
size=${3:-20}
build=$(cd "$(dirname "$exe")" && pwd)
. "$root/scripts/wine-prefix.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/linemend-wine-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
launcher=$build/interpreter_launcher.exe
wexe=$(winepath -w "$exe" 2>/dev/null)

# Sentences with doubled blanks, a tab, a missing blank and capital after a
# full stop, an empty line, and a byte above 127.
awk -v bytes=$((size * 1024 * 1024)) 'BEGIN {
  line = "the  quick brown\tfox.jumps over  the lazy dog? yes \351 indeed!  and so on"
  for (i = 0; written < bytes; i++) {
    text = (i % 7 == 3) ? "" : line
    printf "%s\r\n", text
    written += length(text) + 2
  }
}' >"$scratch/text.txt"
bytes=$(wc -c <"$scratch/text.txt")

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

# One run in a fresh folder: prints its seconds. The name is typed as a
# script types it; COMSPEC is removed so both builds rename by themselves.
run() {  # kind file
  rm -rf "$scratch/run"
  mkdir "$scratch/run"
  cp "$scratch/$2" "$scratch/run/text.txt"
  sync
  start=$(now)
  case $1 in
    dd) dd if="$scratch/run/text.txt" of="$scratch/run/copy" bs=512 2>/dev/null ;;
    posix) (cd "$scratch/run" && printf 'text.txt\r' | env -u COMSPEC "$posix" >/dev/null) ;;
    wine) (cd "$scratch/run" && printf 'text.txt\r' | wine "$launcher" - "$wexe" >/dev/null) ;;
  esac
  elapsed "$start" "$(now)"
}

: >"$scratch/empty.txt"
for kind in dd posix wine; do eval "times_$kind=''"; done
for kind in posix wine; do eval "empty_$kind=''"; done
for round in 1 2 3; do
  for kind in dd posix wine; do
    eval "times_$kind=\"\$times_$kind $(run $kind text.txt)\""
  done
  for kind in posix wine; do
    eval "empty_$kind=\"\$empty_$kind $(run $kind empty.txt)\""
  done
done
# shellcheck disable=SC2086
{
  dd=$(median $times_dd)
  posix_time=$(median $times_posix)
  wine_time=$(median $times_wine)
  posix_empty=$(median $empty_posix)
  wine_empty=$(median $empty_wine)
}
echo "the Windows build under wine, $size MB of CR LF text ($bytes bytes), median of 3 rounds"
printf '  dd bs=512                          %s s\n' "$dd"
printf '  POSIX build                        %s s whole, %s s on an empty file\n' "$posix_time" "$posix_empty"
printf '  linemend.exe under wine            %s s whole, %s s on an empty file\n' "$wine_time" "$wine_empty"
awk -v d="$dd" -v p="$posix_time" -v w="$wine_time" -v pe="$posix_empty" -v we="$wine_empty" 'BEGIN {
  printf "  wine to the POSIX build:  %.2f whole, %.2f with the empty file'"'"'s time taken out (goal: at most 3)\n", w / p, (w - we) / (p - pe)
  printf "  to dd bs=512, the empty file'"'"'s time taken out: wine %.2f, the POSIX build %.2f\n", (w - we) / d, (p - pe) / d
}'
