#!/bin/sh
# Cross-builds the Windows unit tests and runs them under wine.
# Usage: sh scripts/test-windows.sh [build folder]   (default build-windows)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

sh "$root/scripts/install-windows-deps.sh"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DLINEMEND_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

. "$root/scripts/wine-prefix.sh"

passed=0
failed=0
status=0
log=$build/unit-test-output.txt
for exe in "$build"/*_test.exe; do
  name=$(basename "$exe" .exe)
  if timeout 300 wine "$exe" --gtest_brief=1 >"$log.raw" 2>&1; then rc=0; else rc=$?; fi
  tr -d '\r' <"$log.raw" >"$log"
  # gtest's summary, and every failure in full.
  echo "$name"
  grep -v '^Running main() from' "$log" || true
  n=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -n 1)
  f=$(grep -c '^\[  FAILED  \] .* ([0-9]* ms)$' "$log" || true)
  passed=$((passed + ${n:-0}))
  failed=$((failed + f))
  if [ "$rc" != 0 ]; then
    echo "$name: exit status $rc"
    status=1
    [ "$f" != 0 ] || failed=$((failed + 1))  # it stopped before its summary
  fi
done
# Whole runs of linemend.exe, compared with the POSIX build; the screens on
# a pseudo-terminal beside the POSIX build's, run by a program of the POSIX
# test build. make test-windows builds both; a part that cannot run is a
# failure with its reason.
posix=${LINEMEND_POSIX_BINARY:-$root/build/linemend}
pty=${LINEMEND_PTY_TESTS:-$root/build/tests/windows_pty_tests}
missing() {  # what, path
  echo "FAILED: $1 not run: $2 is not built (make test-windows builds it)"
  status=1
  failed=$((failed + 1))
}
if [ ! -x "$posix" ]; then
  missing "end to end" "$posix"
elif sh "$root/tests/windows/end_to_end.sh" "$build/linemend.exe" "$posix" "$build/end-to-end"; then :; else
  status=1
  failed=$((failed + 1))
fi
if [ ! -x "$pty" ]; then
  missing "pty screens" "$pty"
elif LINEMEND_WINDOWS_EXE=$build/linemend.exe timeout 600 "$pty" --gtest_brief=1; then
  passed=$((passed + $("$pty" --gtest_list_tests | grep -c '^  ')))
else
  status=1
  failed=$((failed + 1))
fi
# The package as a user unzips it.
if [ ! -x "$posix" ]; then
  missing "package" "$posix"
elif cmake --build "$build" --target windows_package >/dev/null &&
  sh "$root/tests/windows/package.sh" "$(ls "$build"/linemend-*-win64.zip)" "$posix" "$build/package-test"; then :; else
  status=1
  failed=$((failed + 1))
fi
wineserver -k 2>/dev/null || true
echo "windows: $passed passed, $failed failed"
exit $status
