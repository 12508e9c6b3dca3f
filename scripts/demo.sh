#!/bin/sh
# A first run of LINEMEND without risk to any file of your own: the sample
# texts are copied into a fresh scratch folder and LINEMEND is started there,
# on this terminal. It ends with LINEMEND's own exit status.
# Usage: sh scripts/demo.sh [path/to/linemend [folder for the scratch folder]]
#        sh scripts/demo.sh --check   (only whether it runs on a terminal)
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
# LINEMEND asks questions on its screen: typed answers from elsewhere would
# end it at once with error 62. With --check only this is looked at, before
# make demo sets anything up.
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "demo: LINEMEND needs a terminal: run make demo in one, with nothing redirected" >&2
  exit 1
fi
[ "${1:-}" != --check ] || exit 0
binary=${1:-build/linemend}
parent=${2:-$top/scratch}
case $binary in
  /*) ;;
  *) binary=$(pwd)/$binary ;;
esac
if [ ! -x "$binary" ]; then
  echo "demo: $binary is not built yet; run make first" >&2
  exit 1
fi

mkdir -p "$parent"
folder=$(mktemp -d "$parent/demo-XXXXXX")

# The samples have CR LF line ends, runs of blanks, tabs, bytes above 126,
# empty lines and sentences that start in lower case. Their names show the
# DOS view of the folder: the long one is seen as FIELDN~1.TXT.
cp "$top/samples/history1.txt" "$folder/history1.txt"
cp "$top/samples/history2.txt" "$folder/history2.txt"
cp "$top/samples/letter.txt" "$folder/LETTER.TXT"
cp "$top/samples/recipe.txt" "$folder/recipe.txt"
cp "$top/samples/field-notes.txt" "$folder/Field notes, day three.txt"

cat <<INTRO
LINEMEND demo
  scratch folder: $folder
  files there:    history1.txt history2.txt LETTER.TXT recipe.txt
                  "Field notes, day three.txt" (seen as FIELDN~1.TXT)

After the title screen, type HIS and Enter: the two history files are
listed; type 2 and Enter to clean HISTORY2.TXT. Or type ALL to list every
file, or Enter alone to leave without changing anything.
INTRO

printf 'Press Enter to start LINEMEND. '
read -r _ || true

status=0
(cd "$folder" && "$binary") || status=$?

echo
echo "LINEMEND ended with exit status $status."
echo "The demo folder is $folder"
echo "Its files now:"
ls -l "$folder"
echo "Compare a cleaned file with its original in $top/samples, for example:"
echo "  od -c \"$folder/history2.txt\" | head"
exit "$status"
