#!/bin/sh
# Whole runs of the Windows build under wine with standard input and output
# redirected, one folder per case. Each row: name, files to make, typed
# answers, interpreter, exit status, and what the folder must hold after.
# Usage: sh tests/windows/end_to_end.sh <linemend.exe> <POSIX linemend> <scratch folder>
# WINEPREFIX and WINEDEBUG come from the caller.
set -u
absolute() { case $1 in /* | "") echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
exe=$(absolute "$1")
posix=$(absolute "$2")
scratch=$(absolute "$3")
. "$(cd "$(dirname "$0")" && pwd)/checks.sh"
# Every row is compared with the POSIX build: without it none can be.
if [ ! -x "$posix" ]; then
  echo "windows end to end: FAILED, no POSIX build at '$posix' to compare with"
  exit 1
fi

# wine sets COMSPEC to its cmd; "builtin" removes it, as a Windows without
# COMSPEC would, so the built-in RENAME runs; a path names another program.
run() {  # folder typed interpreter [start folder] -> status; output in folder.shown
  folder=$1 typed=$2 interpreter=$3 start=${4:-$1/files}
  wexe=$(winepath -w "$exe" 2>/dev/null)
  launcher=$(dirname "$exe")/interpreter_launcher.exe
  if [ "$interpreter" = builtin ]; then
    (cd "$start" && printf '%b' "$typed" |
      timeout 120 wine "$launcher" - "$wexe" >"$folder/shown" 2>"$folder/errors")
  elif [ "$interpreter" != cmd ]; then
    winterpreter=$(winepath -w "$interpreter" 2>/dev/null)
    (cd "$start" && printf '%b' "$typed" |
      timeout 120 wine "$launcher" "$winterpreter" "$wexe" >"$folder/shown" 2>"$folder/errors")
  else
    (cd "$start" && printf '%b' "$typed" |
      timeout 120 wine "$exe" >"$folder/shown" 2>"$folder/errors")
  fi
}

holds() {  # file expected-bytes (printf %b)
  [ -f "$1" ] && [ "$(od -An -c "$1")" = "$(printf '%b' "$2" | od -An -c)" ]
}

names() {  # folder -> sorted names
  (cd "$1" && ls -A | sort | tr '\n' ' ')
}

fresh() {
  rm -rf "$scratch/$1"
  mkdir -p "$scratch/$1/files"
  echo "$scratch/$1"
}

# The same run of the POSIX build in a twin folder: the Windows build must
# end the same way, show the same bytes and leave the same files.
twin() {  # folder typed
  mkdir -p "$1/posix"
  cp -p "$1"/files/* "$1/posix/" 2>/dev/null
  (cd "$1/posix" && printf '%b' "$2" | env -u COMSPEC "$posix" >"$1/posix.shown" 2>/dev/null)
}

sameFolders() {
  [ "$(names "$1/files")" = "$(names "$1/posix")" ] || return 1
  for f in "$1"/files/*; do cmp -s "$f" "$1/posix/$(basename "$f")" || return 1; done
}

# name, command that makes the files, typed, error number (0: none)
row() {
  d=$(fresh "$1")
  (cd "$d/files" && eval "$2")
  twin "$d" "$3"
  posixStatus=$?
  run "$d" "$3" builtin
  status=$?
  if [ "$4" = 0 ]; then
    check "$1: exit status 0" [ "$status" = 0 ]
  else
    check "$1: exit status 255" [ "$status" = 255 ]
    check "$1: error $4 shown" grep -q "Error $4 occurred in module LINEMEND" "$d/shown"
  fi
  check "$1: exit status as POSIX" [ "$status" = "$posixStatus" ]
  check "$1: output as POSIX" cmp -s "$d/shown" "$d/posix.shown"
  check "$1: files as POSIX" sameFolders "$d"
}

two="printf 'other\\r\\n' >HIST1.TXT && printf 'first line\\r\\nsecond\\tline\\r\\n' >hist2.txt"
row typical-run "$two" 'his\r2\r' 0
row all-files "$two" 'all\r1\r' 0
row exact-name "$two" 'hist1.txt\r' 0
row partial-one-match "$two" 'hist1\r1\r' 0
row not-found "$two" 'nosuch\r\r\r' 0
row error-64 "printf 'x\\r\\n' >HISTORY1.TXT" 'history1\r' 64
row error-68 "printf 'x\\r\\n' >HIST1.TXT" 'k:x\r' 68
# wine shows a file without a write bit as read-only; on Windows this is
# the read-only attribute itself.
row error-75 "printf 'x\\r\\n' >STORY.TXT && chmod 444 STORY.TXT" 'story.txt\r' 75

# A COMSPEC that carries out nothing: the rename did not happen, so error 53,
# and the run has put the cleaned text under the chosen name itself, as on
# POSIX with a program that does nothing.
d=$(fresh error-53)
(cd "$d/files" && printf 'one  line\r\n' >HIST1.TXT)
mkdir -p "$d/posix"
cp -p "$d/files/HIST1.TXT" "$d/posix/"
(cd "$d/posix" && printf 'hist1.txt\r' | COMSPEC=/bin/true "$posix" >"$d/posix.shown" 2>/dev/null)
posixStatus=$?
run "$d" 'hist1.txt\r' "$(dirname "$exe")/idle_interpreter.exe"
status=$?
check "error-53: exit status 255" [ "$status" = 255 ]
check "error-53: error 53 shown" grep -q "Error 53 occurred in module LINEMEND" "$d/shown"
check "error-53: exit status as POSIX" [ "$status" = "$posixStatus" ]
check "error-53: output as POSIX" cmp -s "$d/shown" "$d/posix.shown"
check "error-53: files as POSIX" sameFolders "$d"
check "error-53: names" [ "$(names "$d/files")" = "HIST1.TXT " ]
check "error-53: cleaned under the chosen name" holds "$d/files/HIST1.TXT" 'one line\r\n'

# The run as Windows runs it, with cmd as COMSPEC: the cleaned file keeps
# its long name.
d=$(fresh cmd-keeps-long-name)
(cd "$d/files" && eval "$two")
run "$d" 'his\r2\r' cmd
check "cmd-keeps-long-name: names" [ "$(names "$d/files")" = "HIST1.TXT hist2.txt " ]

# A long name with blanks: cmd is given it quoted, and the file keeps it.
d=$(fresh cmd-keeps-blanks)
(cd "$d/files" && printf 'a  b\r\n' >'a long file name.txt')
run "$d" 'all\r1\r' cmd
check "cmd-keeps-blanks: exit status 0" [ "$?" = 0 ]
check "cmd-keeps-blanks: names" [ "$(names "$d/files")" = "a long file name.txt " ]
check "cmd-keeps-blanks: cleaned" holds "$d/files/a long file name.txt" 'a b\r\n'

# Names cmd would act on: each reaches it as a variable of its own
# environment, expanded once, so every one ends under exactly its own name.
# The same names through the built-in RENAME keep their host names too.
cmdNames() {
  printf '%s\n' '%os%.txt' '50% off.txt' '%PATH% notes.txt' '%cd%.txt' '%%os%%.txt' \
    'x%random%y%CD%z%date%.txt' '%LINEMEND_NEW_NAME%.txt' 'a^b&c!d(e)f.txt' '!os!.txt' \
    '!PATH! x.txt' 'a (copy) & more.txt' '^^ and ^& and ^%os^%.txt' '  leading blanks.txt' \
    "it's, a; b=c+d [e] {f} \`g~#\$@.txt" 'many.dots.in.one.name.txt' \
    'café ünïcödé.txt' '日本語のファイル.txt' "$(printf '%0180d' 0 | tr 0 n).txt"
}
cmdNames >"$scratch/names"
i=0
while IFS= read -r entry <&4; do
  i=$((i + 1))
  for how in cmd builtin; do
    d=$(fresh "name-$how-$i")
    (cd "$d/files" && printf 'one  two\r\n' >"$entry")
    run "$d" 'all\r1\r' "$how"
    status=$?
    check "name-$how-$i [$entry]: exit status 0" [ "$status" = 0 ]
    check "name-$how-$i [$entry]: only that name" [ "$(names "$d/files")" = "$entry " ]
    check "name-$how-$i [$entry]: cleaned" holds "$d/files/$entry" 'one two\r\n'
  done
done 4<"$scratch/names"
# A name as long as the volume allows (255), in a drive's root so that the
# whole path stays within what cmd's RENAME takes: a drive letter of the
# prefix made for the folder, removed at the end.
letter=""
for l in t u v w x y; do
  if [ ! -e "$WINEPREFIX/dosdevices/$l:" ]; then letter=$l; break; fi
done
if [ -z "$letter" ]; then
  check "longest-name: a free drive letter in the prefix" false
else
  d=$(fresh longest-name)
  ln -s "$d/files" "$WINEPREFIX/dosdevices/$letter:"
  entry=$(printf '%0251d' 0 | tr 0 L).txt
  (cd "$d/files" && printf 'one  two\r\n' >"$entry")
  wexe=$(winepath -w "$exe" 2>/dev/null)
  (cd "$d/files" && printf 'all\r1\r' |
    timeout 120 wine "$(dirname "$exe")/interpreter_launcher.exe" 'C:\windows\system32\cmd.exe' \
      "$wexe" "$letter:\\" >"$d/shown" 2>"$d/errors")
  status=$?
  rm -f "$WINEPREFIX/dosdevices/$letter:"
  check "longest-name: exit status 0" [ "$status" = 0 ]
  check "longest-name: only that name" [ "$(names "$d/files")" = "$entry " ]
  check "longest-name: cleaned" holds "$d/files/$entry" 'one two\r\n'
fi

# Stops before the deletion with error 5: the chosen file as it was, and
# the run's XYZXYZ taken away again. A name no Windows volume allows (wine shows a
# Unix file's ':' as it is) cannot be made by cmd; a COMSPEC that names a
# file the loader cannot start (a text, a folder, a bare "MZ") is no program.
refused() {  # name interpreter file-name
  d=$(fresh "$1")
  (cd "$d/files" && printf 'one  two\r\n' >"$3")
  run "$d" 'all\r1\r' "$2"
  status=$?
  check "$1: exit status 255" [ "$status" = 255 ]
  check "$1: error 5 shown" grep -q "Error 05 occurred in module LINEMEND" "$d/shown"
  check "$1: chosen file kept" holds "$d/files/$3" 'one  two\r\n'
  check "$1: no XYZXYZ left" [ ! -e "$d/files/XYZXYZ" ]
}
refused name-with-colon cmd 'a:b.txt'
mkdir -p "$scratch/not-programs/folder.exe"
printf 'a text, not a program\r\n' >"$scratch/not-programs/notes.txt"
printf 'MZ' >"$scratch/not-programs/stub.exe"
refused comspec-text "$scratch/not-programs/notes.txt" story.txt
refused comspec-folder "$scratch/not-programs/folder.exe" story.txt
refused comspec-stub "$scratch/not-programs/stub.exe" story.txt

# What cmd would not carry out as written is found before the deletion.
# Judged by outcome: exit status 0 with the cleaned text under exactly the
# chosen name, or error 5 with the original there; a twin is never
# touched, and nothing is added. want: 0, 5, or "either" where
# the outcome depends on the interpreter (whether it expands twice).
winPath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
pad() { printf "%0$1d" 0 | tr 0 "$2"; }  # count letter
# The chosen file holds $original (cleaned: $cleaned), a twin $twinText.
original='one  two\r\n' cleaned='one two\r\n' twinText='the  twin\r\n'
judged() {  # label folder-of-file file want status [twin]
  label=$1 in=$2 file=$3 want=$4 status=$5 twin=${6:-}
  if [ "$status" = 0 ]; then
    check "$label: exit status 0 as wanted ($want)" [ "$want" != 5 ]
    check "$label: cleaned under its own name" holds "$in/$file" "$cleaned"
    left="$file${twin:+
$twin}"
  else
    check "$label: exit status 255, error 05, as wanted ($want)" \
      sh -c "[ '$status' = 255 ] && [ '$want' != 0 ] && grep -q 'Error 05 occurred' '$d/shown'"
    check "$label: the original kept" holds "$in/$file" "$original"
    left="$file${twin:+
$twin}"
  fi
  [ -z "$twin" ] || check "$label: the twin untouched" holds "$in/$twin" "$twinText"
  check "$label: nothing else in its folder" \
    [ "$(cd "$in" && ls -A | LC_ALL=C sort)" = "$(printf '%s\n' "$left" | LC_ALL=C sort)" ]
}
# Full paths at cmd's limit (MAX_PATH less its zero: 259 characters): the
# target's, a name in the start folder, and the work file's, a folder as
# deep as leaves XYZXYZ at the limit.
for length in 259 260 263 264; do
  d=$(fresh "long-path-$length")
  files=$(winPath "$d/files")
  entry=$(pad $((length - ${#files} - 1 - 4)) p).txt
  (cd "$d/files" && printf 'one  two\r\n' >"$entry")
  run "$d" 'all\r1\r' cmd
  status=$?
  [ "$length" -le 259 ] && want=0 || want=5
  judged "long-path-$length" "$d/files" "$entry" $want $status
done
deepFolder() {  # under, length of its Windows path -> path
  folder=$1
  while [ $(($2 - ${#folder} - 2)) -gt 250 ]; do folder=$folder/$(pad 100 f); done
  folder=$folder/$(pad $(($2 - ${#folder} - 2 - 1)) g)
  mkdir -p "$folder"
  echo "$folder"
}
for row in '252 a.b 0' '253 a.b 5' '257 notes.txt 5'; do
  set -- $row
  d=$(fresh "deep-folder-$1")
  deep=$(deepFolder "$d/files" "$1")
  check "deep-folder-$1: the folder's length" [ "$(winPath "$deep" | wc -c)" = "$1" ]
  printf 'one  two\r\n' >"$deep/$2"
  run "$d" 'all\r1\r' cmd "$deep"
  judged "deep-folder-$1" "$deep" "$2" "$3" $?
done
d=$(fresh long-name-in-a-folder)
mkdir "$d/files/n14"
entry=$(pad 251 n).txt
printf 'one  two\r\n' >"$d/files/n14/$entry"
run "$d" 'n14\\all\r1\r' cmd
judged long-name-in-a-folder "$d/files/n14" "$entry" 5 $?
# A folder whose name cmd would read as a reference, or whose lone "%"
# would pair with the new name's: the rename's source as written is asked
# of cmd too, so the run stops before the deletion, and nothing with
# another name is left in the folder; the built-in RENAME cleans each.
i=0
for named in '%os%' 'a%PATH%b' '50%'; do
  i=$((i + 1))
  for how in cmd builtin; do
    d=$(fresh "expanded-folder-$how-$i")
    mkdir "$d/files/$named"
    printf 'one  two\r\n' >"$d/files/$named/story.txt"
    run "$d" "$named"'\\all\r1\r' $how
    status=$?
    [ $how = cmd ] && want=5 || want=0
    judged "expanded-folder-$how [$named]" "$d/files/$named" story.txt $want $status
  done
done
# Names holding a variable cmd fills in itself: whatever cmd does with
# them, the name is never lost; the built-in RENAME cleans each.
for entry in '%COMSPEC%.txt' '%ComSpec%.txt' '%SystemRoot%.txt' '%SystemDrive%.txt' \
  '%ProgramFiles%.txt' '%PROMPT%.txt' '%windir%.txt' '%PATHEXT% x.txt'; do
  for how in cmd builtin; do
    d=$(fresh "filled-in-$how")
    printf 'one  two\r\n' >"$d/files/$entry"
    run "$d" 'all\r1\r' $how
    status=$?
    [ $how = cmd ] && want=either || want=0
    judged "filled-in-$how [$entry]" "$d/files" "$entry" $want $status
  done
done
# Case twins, as a Linux folder seen through wine holds them: cmd's RENAME
# would find the twin once the chosen file is gone.
chosen=""
for pick in 1 2; do
  d=$(fresh "case-twins-$pick")
  printf 'one  two\r\n' >"$d/files/notes.txt"
  printf 'the  twin\r\n' >"$d/files/Notes.Txt"
  run "$d" "all\\r$pick\\r" cmd
  status=$?
  # Which twin is which cell is the listing's: the echo shows the chosen.
  if grep -q 'the twin' "$d/shown"; then
    original='the  twin\r\n' cleaned='the twin\r\n' twinText='one  two\r\n'
    judged "case-twins-$pick" "$d/files" Notes.Txt 5 $status notes.txt
    original='one  two\r\n' cleaned='one two\r\n' twinText='the  twin\r\n'
  else
    judged "case-twins-$pick" "$d/files" notes.txt 5 $status Notes.Txt
  fi
  chosen="$chosen $(grep -c 'the twin' "$d/shown")"
done
check "case-twins: each twin chosen once" sh -c "[ '$chosen' = ' 0 1' ] || [ '$chosen' = ' 1 0' ]"
# COMSPEC naming a genuine image of another machine (ARM64, built with
# clang and lld-link) that x64 Windows does not start.
d=$(fresh comspec-arm64)
printf 'int start(void) { return 0; }\n' >"$d/start.c"
if clang --target=aarch64-pc-windows-msvc -O1 -ffreestanding -c "$d/start.c" -o "$d/start.obj" &&
  lld-link /entry:start /subsystem:console /nodefaultlib "/out:$d/arm64.exe" "$d/start.obj" >/dev/null &&
  [ "$(od -An -tx1 -j "$(($(od -An -tu4 -j 60 -N 4 "$d/arm64.exe") + 4))" -N 2 "$d/arm64.exe" | tr -d ' ')" = 64aa ]; then
  printf 'one  two\r\n' >"$d/files/story.txt"
  run "$d" 'all\r1\r' "$d/arm64.exe"
  judged comspec-arm64 "$d/files" story.txt 5 $?
else
  check "comspec-arm64: an ARM64 image built with clang and lld-link" false
fi

# An empty XYZXYZ that no run holds is a left-over: removed and made afresh.
d=$(fresh empty-leftover)
(cd "$d/files" && printf 'one  two\r\n' >story.txt && : >XYZXYZ)
run "$d" 'story.txt\r' cmd
check "empty-leftover: exit status 0" [ "$?" = 0 ]
check "empty-leftover: names" [ "$(names "$d/files")" = "story.txt " ]
check "empty-leftover: cleaned" holds "$d/files/story.txt" 'one two\r\n'

# Two runs in one folder. Run A stops mid-pass with its work file held: its
# echo goes to a pipe that nobody reads until run B is over. B, on another
# file of the folder or on the same one, finds A's XYZXYZ held: error 70
# before anything is cleared, deleted or made. Then A goes on and cleans its
# file. Each file holds its original bytes or its complete cleaned text.
# More echo than any pipe holds, so that A waits on it mid-pass.
awk 'BEGIN { for (i = 0; i < 300000; i++) printf "line  %d of the  first run\r\n", i }' \
  >"$scratch/big.txt"
d=$(fresh one-run)
cp "$scratch/big.txt" "$d/files/big.txt"
run "$d" 'big.txt\r' builtin
cp "$d/files/big.txt" "$scratch/big.cleaned"
inPass() { [ -e "$d/files/XYZXYZ" ] && [ ! -e "$d/statusA" ]; }
for target in small.txt big.txt; do
  d=$(fresh "two-runs-$target")
  cp "$scratch/big.txt" "$d/files/big.txt"
  printf 'small  one\r\n' >"$d/files/small.txt"
  mkfifo "$d/echo"
  exec 5<>"$d/echo"
  (cd "$d/files" && printf 'big.txt\r' | timeout 120 wine "$exe" >"$d/echo" 2>/dev/null
    echo $? >"$d/statusA") &
  waited=0
  while [ ! -e "$d/files/XYZXYZ" ] && [ ! -e "$d/statusA" ] && [ $waited -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  check "two-runs-$target: A is in its pass" inPass
  run "$d" "$target\\r" cmd
  status=$?
  check "two-runs-$target: B exit status 255" [ "$status" = 255 ]
  check "two-runs-$target: B error 70 shown" grep -q "Error 70 occurred in module LINEMEND" "$d/shown"
  check "two-runs-$target: B echoed nothing" [ "$(grep -c -e 'small one' -e 'line 0 of' "$d/shown")" = 0 ]
  check "two-runs-$target: B left small.txt" holds "$d/files/small.txt" 'small  one\r\n'
  check "two-runs-$target: B made nothing" [ "$(names "$d/files")" = "XYZXYZ big.txt small.txt " ]
  # A read end of its own for the reader, taken while a writer is there.
  exec 6<"$d/echo" 5<&-
  cat <&6 >/dev/null &
  exec 6<&-
  wait
  check "two-runs-$target: A exit status 0" [ "$(cat "$d/statusA")" = 0 ]
  check "two-runs-$target: A cleaned big.txt" cmp -s "$d/files/big.txt" "$scratch/big.cleaned"
  check "two-runs-$target: names after" [ "$(names "$d/files")" = "big.txt small.txt " ]
done

# Every byte through the filter: the cleaned file must be the POSIX build's.
if :; then
  d=$(fresh filter-table)
  mkdir -p "$d/posix"
  i=0
  while [ $i -lt 256 ]; do
    printf "\\$(printf '%03o' $i)"
    i=$((i + 1))
  done >"$d/files/TABLE.TXT"
  printf 'abc\r\nxyz\n' >>"$d/files/TABLE.TXT"
  cp "$d/files/TABLE.TXT" "$d/posix/TABLE.TXT"
  run "$d" 'table.txt\r' builtin
  (cd "$d/posix" && printf 'table.txt\r' | env -u COMSPEC "$posix" >/dev/null 2>&1)
  check "filter-table: same bytes as the POSIX build" cmp -s "$d/files/TABLE.TXT" "$d/posix/TABLE.TXT"
fi

echo "windows end to end: $passed passed, $failed failed"
[ "$failed" = 0 ]
