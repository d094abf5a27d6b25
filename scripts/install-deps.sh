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
  # The tool reads and writes PDF through qpdf.
  want libqpdf-dev header QPDF.hh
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
  # Ghostscript is the oracle of the byte-aligned MMR test and of the PDF
  # tests, with poppler's pdfimages and pdftocairo, qpdf's checks and
  # img2pdf's (and libtiff's tiff2pdf's) PDFs.
  want ghostscript have gs
  # The Python module and its suite, for Debian's python3: pybind11's headers,
  # numpy, pytest, Pillow (the oracle over libtiff), setuptools and pip for
  # the offline install.
  want python3-dev installed python3-dev
  want pybind11-dev header pybind11.h
  want python3-numpy installed python3-numpy
  want python3-pytest installed python3-pytest
  want python3-setuptools installed python3-setuptools
  want python3-pil installed python3-pil
  want python3-pip installed python3-pip
  want python3-venv installed python3-venv
  # The man pages are written in scdoc.
  want scdoc have scdoc
  # The man pages are checked as man renders them, from the installed prefix too.
  want man-db have man
  want qpdf have qpdf
  want poppler-utils have pdfimages
  want img2pdf have img2pdf
  # strace counts the files the tool creates in its temporary folder.
  want strace have strace
  # The table of hostile inputs measures peak memory with GNU time.
  want time have /usr/bin/time
  deps_win32
}
deps_bench() {
  deps_test
  want hyperfine have hyperfine
  # The eight CCITT test documents (JBIG files) and the tool that makes PBM of
  # them, for the document benchmarks and the damage benchmark.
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
