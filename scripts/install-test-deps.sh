#!/bin/sh
# Installs what the build and the tests need, when it is missing; with
# --build only what building the program takes (make demo).
set -e
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
command -v g++ >/dev/null 2>&1 || need="$need g++"
if [ "${1:-}" != --build ]; then
  command -v pkg-config >/dev/null 2>&1 || need="$need pkg-config"
  command -v strace >/dev/null 2>&1 || need="$need strace"
  [ -f /usr/include/vterm.h ] || need="$need libvterm-dev"
  [ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
  # The install, package and manual page checks run these tools.
  command -v mandoc >/dev/null 2>&1 || need="$need mandoc"
  command -v groff >/dev/null 2>&1 || need="$need groff"
  command -v man >/dev/null 2>&1 || need="$need man-db"
  command -v dpkg-shlibdeps >/dev/null 2>&1 || need="$need dpkg-dev"
  command -v fakeroot >/dev/null 2>&1 || need="$need fakeroot"
  command -v lintian >/dev/null 2>&1 || need="$need lintian"
  command -v readelf >/dev/null 2>&1 || need="$need binutils"
  # make format-check.
  command -v clang-format >/dev/null 2>&1 || need="$need clang-format"
  # make test-clang: clang with libc++, and GoogleTest's source to build with it.
  command -v clang++ >/dev/null 2>&1 || need="$need clang"
  [ -e /usr/include/c++/v1/string ] || need="$need libc++-dev"
  ls /usr/lib/llvm-*/lib/libc++abi.so >/dev/null 2>&1 || need="$need libc++abi-dev"
  [ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
fi
[ -n "$need" ] || exit 0
echo "installing:$need"
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
