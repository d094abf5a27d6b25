#!/usr/bin/env bash
# Installs, with Debian's apt-get, whatever a make target needs and the
# machine lacks, and says what it installs. Used by `make demo`, `make test`,
# `make bench` and `.ci/run`, so that each works on a fresh machine with
# nothing run before it.
#
#   scripts/install-deps.sh TARGET...     TARGET: demo, test, win32, bench, fuzz
#
# RAWFAX_NO_INSTALL=1 only reports what is missing (exit 1 if anything is).
set -euo pipefail

need=()
want() { # want PACKAGE TEST...: PACKAGE is needed when the test fails
  local pkg=$1; shift
  "$@" >/dev/null 2>&1 && return 0
  local p
  for p in "${need[@]}"; do [ "$p" = "$pkg" ] && return 0; done
  need+=("$pkg")
}
have() { command -v "$1"; }
header() { [ -n "$(find /usr/include -name "$1" -print -quit 2>/dev/null)" ]; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

deps_base() {
  want cmake have cmake
  want g++ have g++
  want make have make
  want pkg-config have pkg-config
  want python3 have python3
  want libtiff-dev header tiffio.h
  want libpng-dev header png.h
}
# The demo checks its outputs with libtiff's and netpbm's tools.
deps_demo() {
  deps_base
  want libtiff-tools have tiffcp
  want netpbm have tifftopnm
}
deps_win32() {
  want g++-mingw-w64-i686-posix have i686-w64-mingw32-g++-posix
  want binutils-mingw-w64-i686 have i686-w64-mingw32-windres
  want wine have wine
  want wine32:i386 installed wine32:i386
}
deps_test() {
  deps_demo
  want clang have clang++
  want libgtest-dev header gtest.h
  # Ghostscript is the oracle of the byte-aligned MMR test.
  want ghostscript have gs
  deps_win32
}
deps_bench() {
  deps_test
  want hyperfine have hyperfine
  # The damage benchmark's pages: the CCITT test documents, as JBIG.
  want jbigkit-testdata installed jbigkit-testdata
  want jbigkit-bin have jbgtopbm
}
deps_fuzz() {
  deps_base
  want clang have clang++
}

[ $# -gt 0 ] || { echo "usage: $0 demo|test|win32|bench|fuzz..." >&2; exit 2; }
for target in "$@"; do
  case $target in
    demo|test|win32|bench|fuzz) "deps_$target" ;;
    *) echo "$0: unknown target '$target' (demo, test, win32, bench, fuzz)" >&2; exit 2 ;;
  esac
done

[ ${#need[@]} -eq 0 ] && exit 0
if [ "${RAWFAX_NO_INSTALL:-0}" = 1 ]; then
  echo "missing (RAWFAX_NO_INSTALL=1, not installing): ${need[*]}" >&2
  exit 1
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO="sudo"; else
    echo "$0: these Debian packages are missing and installing them needs root: ${need[*]}" >&2
    exit 1
  fi
fi
echo "installing (for $*): ${need[*]}"
for p in "${need[@]}"; do
  if [ "$p" = wine32:i386 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
done
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
echo "installed: ${need[*]}"
