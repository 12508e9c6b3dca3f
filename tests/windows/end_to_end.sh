#!/bin/sh
# Whole runs of the Windows build under wine with standard input and output
# redirected, one folder per case. Each row: name, files to make, typed
# answers, interpreter, exit status, and what the folder must hold after.
# Usage: sh tests/windows/end_to_end.sh <linemend.exe> <POSIX linemend or ""> <scratch folder>
# WINEPREFIX and WINEDEBUG come from the caller.
set -u
absolute() { case $1 in /* | "") echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
exe=$(absolute "$1")
posix=$(absolute "$2")
scratch=$(absolute "$3")
passed=0
failed=0

# wine sets COMSPEC to its cmd; "builtin" removes it, as a Windows without
# COMSPEC would, so the built-in RENAME runs; a path names another program.
run() {  # folder typed interpreter -> status; output in folder.shown
  folder=$1 typed=$2 interpreter=$3
  wexe=$(winepath -w "$exe" 2>/dev/null)
  launcher=$(dirname "$exe")/interpreter_launcher.exe
  if [ "$interpreter" = builtin ]; then
    (cd "$folder/files" && printf '%b' "$typed" |
      timeout 120 wine "$launcher" - "$wexe" >"$folder/shown" 2>"$folder/errors")
  elif [ "$interpreter" != cmd ]; then
    winterpreter=$(winepath -w "$interpreter" 2>/dev/null)
    (cd "$folder/files" && printf '%b' "$typed" |
      timeout 120 wine "$launcher" "$winterpreter" "$wexe" >"$folder/shown" 2>"$folder/errors")
  else
    (cd "$folder/files" && printf '%b' "$typed" |
      timeout 120 wine "$exe" >"$folder/shown" 2>"$folder/errors")
  fi
}

check() {  # name condition-description, then the test command
  name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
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
# the chosen file gone and the cleaned text in XYZXYZ, as on POSIX with a
# program that does nothing.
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
check "error-53: names" [ "$(names "$d/files")" = "XYZXYZ " ]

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

# The rename text names the long name, so the 124-character limit is
# checked on it, before the deletion: error 5 and the chosen file kept.
long=$(printf '%0107d' 0 | tr 0 x).txt
d=$(fresh cmd-long-text)
(cd "$d/files" && printf 'a\r\n' >"$long")
run "$d" 'all\r1\r' cmd
check "cmd-long-text: exit status 255" [ "$?" = 255 ]
check "cmd-long-text: error 5 shown" grep -q "Error 05 occurred in module LINEMEND" "$d/shown"
check "cmd-long-text: chosen file kept" holds "$d/files/$long" 'a\r\n'

# Every byte through the filter: the cleaned file must be the POSIX build's.
if [ -n "$posix" ] && [ -x "$posix" ]; then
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
