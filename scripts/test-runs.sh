#!/bin/sh
# Runs each given make target of the test suite in turn, every one even after
# another failed, and ends with one line that counts the tests of all of
# them: "N passed, M failed". A run's counts are the last summary it printed,
# ctest's ("95% tests passed, 3 tests failed out of 60") or the one
# test-windows prints ("windows: 12 passed, 0 failed"); a run that failed
# without such a count (it did not build) counts as one failure.
# Usage: sh scripts/test-runs.sh MAKE TARGET...
set -u
make=$1
shift

scratch=$(mktemp -d "${TMPDIR:-/tmp}/linemend-test-runs-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM HUP

passed=0
failed=0
status=0
report=""
for run in "$@"; do
  log=$scratch/$run.log
  { $make --no-print-directory "$run" 2>&1; echo $? >"$scratch/$run.status"; } | tee "$log"
  rc=$(cat "$scratch/$run.status")
  # ctest: "N% tests passed, F tests failed out of T".
  counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 \1/p' "$log" |
    tail -n 1)
  if [ -n "$counts" ]; then
    total=${counts% *}
    bad=${counts#* }
    good=$((total - bad))
  else
    # The form of this script and of test-windows: "[name: ]N passed, M failed".
    counts=$(sed -n 's/^\([A-Za-z-]*: \)\{0,1\}\([0-9]*\) passed, \([0-9]*\) failed$/\2 \3/p' "$log" |
      tail -n 1)
    good=${counts% *}
    bad=${counts#* }
  fi
  if [ -z "$counts" ]; then
    good=0
    bad=0
  fi
  if [ "$rc" != 0 ] && [ "$bad" = 0 ]; then
    bad=1  # it stopped before its tests could count
  fi
  note=""
  if [ "$rc" != 0 ]; then
    status=1
    note=" (exit status $rc)"
  fi
  passed=$((passed + good))
  failed=$((failed + bad))
  report="$report
  $run: $good passed, $bad failed$note"
done
# What each run counted, then the total alone on the last line.
echo
echo "Test runs:$report"
echo "$passed passed, $failed failed"
exit $status
