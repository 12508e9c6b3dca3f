# Sourced by the Windows test scripts: each check a named command, counted;
# a failing one is named after $check_prefix. The caller prints the tally.
passed=0
failed=0
check() {  # name, then the test command
  name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: ${check_prefix:-}$name"
  fi
}
