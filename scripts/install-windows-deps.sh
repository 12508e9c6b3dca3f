#!/bin/sh
# Installs the Windows cross toolchain, wine to run its programs, and the
# GoogleTest sources to cross-build the tests with, unzip, and clang with
# lld, when they are missing.
set -e
need=""
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need="$need g++-mingw-w64-x86-64-posix"
[ -d /usr/x86_64-w64-mingw32/include ] || need="$need mingw-w64-x86-64-dev"
command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ] || need="$need wine64"
command -v wine >/dev/null 2>&1 || need="$need wine"
[ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
# The package test unzips the package as a user would.
command -v unzip >/dev/null 2>&1 || need="$need unzip"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
# An image of another machine (ARM64) for the COMSPEC check's end-to-end row.
command -v clang >/dev/null 2>&1 || need="$need clang"
command -v lld-link >/dev/null 2>&1 || need="$need lld"
[ -n "$need" ] || exit 0
echo "installing:$need"
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
install() {
  # shellcheck disable=SC2086
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need
}
# The package lists may be missing or stale; refresh them once and retry.
install || { $SUDO apt-get update -qq && install; }
