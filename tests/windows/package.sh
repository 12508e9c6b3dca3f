#!/bin/sh
# The Windows package as a user gets it: unzipped with unzip, the files it
# must hold, text files with CR LF line ends only, a program without its
# debugging sections, and that program cleaning a sample under wine to the
# same bytes as the POSIX build.
# Usage: sh tests/windows/package.sh <zip> <POSIX linemend> <scratch folder>
# WINEPREFIX and WINEDEBUG come from the caller.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
absolute() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
zip=$(absolute "$1")
posix=$(absolute "$2")
scratch=$(absolute "$3")
check_prefix="package: "
. "$root/tests/windows/checks.sh"
# Every line ends with CR LF, and the text is there.
crlf() {
  [ -s "$1" ] && [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ] &&
    ! tr -d '\r\n' <"$1" | cmp -s - /dev/null &&
    [ "$(tr -cd '\n' <"$1" | wc -c)" = "$(tr -cd '\r' <"$1" | wc -c)" ] &&
    ! grep -q "$(printf '[^\r]$')" "$1"
}

rm -rf "$scratch"
mkdir -p "$scratch/unzipped"
folder=$(basename "$zip" .zip)
check "unzips" unzip -q "$zip" -d "$scratch/unzipped"
check "one folder named as the zip" [ "$(ls -A "$scratch/unzipped")" = "$folder" ]
check "its files" [ "$(cd "$scratch/unzipped/$folder" && ls -A | sort | tr '\n' ' ')" = \
  "LICENSE.txt README.txt linemend.exe " ]
for text in README.txt LICENSE.txt; do
  check "$text with CR LF line ends" crlf "$scratch/unzipped/$folder/$text"
  # Plain ASCII, which every Windows editor shows alike.
  check "$text in plain ASCII" sh -c "! LC_ALL=C grep -q '[^ -~$(printf '\r')]' '$scratch/unzipped/$folder/$text'"
done
# The README is a Windows user's: every error number the manual lists, as
# the report prints it, how to start the program there, and no POSIX
# command.
readme=$scratch/unzipped/$folder/README.txt
numbers=$(sed -n '/^\.SH DIAGNOSTICS/,/^\.SH FILES/s/^\.B Error 0*\([0-9][0-9]*\)$/\1/p' \
  "$root/docs/linemend.1")
check "the manual lists 20 error numbers" [ "$(echo $numbers | wc -w)" = 20 ]
for n in $numbers; do
  check "README.txt explains Error $(printf '%02d' "$n")" grep -q "^Error $(printf '%02d' "$n")  " "$readme"
done
for words in 'cd /d' 'PowerShell' 'Explorer' '80 x 25' 'type XYZXYZ' 'ren XYZXYZ' 'del XYZXYZ' \
  'MIT licence'; do
  check "README.txt tells of $words" grep -q "$words" "$readme"
done
for word in make apt-get kill less mv man rm sudo chmod; do
  check "README.txt without $word" sh -c "! grep -qiw -- '$word' '$readme'"
done
program=$scratch/unzipped/$folder/linemend.exe
check "linemend.exe has no debugging sections" \
  sh -c "! x86_64-w64-mingw32-objdump -h '$program' | grep -q debug"
check "linemend.exe is under 2 MB" [ "$(wc -c <"$program")" -lt 2000000 ]

# The unzipped program, started as a user would from the folder of texts,
# with wine's cmd as COMSPEC.
mkdir -p "$scratch/texts" "$scratch/posix"
cp "$root/samples/history2.txt" "$scratch/texts/history2.txt"
cp "$root/samples/history2.txt" "$scratch/posix/history2.txt"
(cd "$scratch/texts" && printf 'history2.txt\r' | timeout 120 wine "$program" >"$scratch/shown" 2>&1)
check "a run of the unzipped program ends with status 0" [ "$?" = 0 ]
(cd "$scratch/posix" && printf 'history2.txt\r' | env -u COMSPEC "$posix" >/dev/null 2>&1)
check "the sample cleaned as the POSIX build cleans it" \
  cmp -s "$scratch/texts/history2.txt" "$scratch/posix/history2.txt"
check "the sample changed" sh -c "! cmp -s '$root/samples/history2.txt' '$scratch/texts/history2.txt'"
check "only the sample in its folder" [ "$(ls -A "$scratch/texts")" = history2.txt ]

echo "windows package: $passed passed, $failed failed"
[ "$failed" = 0 ]
