#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds the C examples against
# it: through the CMake package and through pkg-config, shared and static.
# Every program then runs with no LD_LIBRARY_PATH: the shared ones find the
# library by the run path their build gave them.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null
libdir="$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
host_example="$source/examples/decode_g4.c"
simple_example="$source/examples/decode_simple.c"
fixture="$source/tests/data/gopher/bw-gopher.ccitt_group4"
expected_pbm="$source/tests/data/gopher/bw-gopher.pbm"
expected="55 rows"

# The host interface's example prints a tally; the one-call example writes
# the page as a PBM.
check_host() { # check_host LABEL PROGRAM
  local out
  out=$("$2" "$fixture" 153 55)
  echo "$1: $out"
  [[ "$out" == "$expected"* ]]
}
check_simple() { # check_simple LABEL PROGRAM
  "$2" "$fixture" 153 > "$work/simple.pbm" 2> "$work/simple.err"
  cmp "$work/simple.pbm" "$expected_pbm"
  grep -qx "55 rows, 55 clean" "$work/simple.err"
  echo "$1: the page exactly, $(cat "$work/simple.err")"
}
# A static program must not need librawfax at run time.
check_static() { # check_static PROGRAM
  if readelf -d "$1" | grep -q 'librawfax'; then
    echo "$1 needs a shared librawfax:" >&2
    readelf -d "$1" | grep NEEDED >&2
    return 1
  fi
}

cmake -S "$source/tests/package" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  "-DEXAMPLES=$host_example;$simple_example" > /dev/null
cmake --build "$work/cmake" > /dev/null
for kind in shared static; do
  check_host "cmake, $kind, host interface" "$work/cmake/decode_g4_$kind"
  check_simple "cmake, $kind, one call" "$work/cmake/decode_simple_$kind"
done
check_static "$work/cmake/decode_g4_static"
check_static "$work/cmake/decode_simple_static"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --variable=License rawfax 2>/dev/null || true)" = MIT ] || grep -qx 'License: MIT' "$libdir/pkgconfig/rawfax.pc"
cc -o "$work/pc_host" "$host_example" $(pkg-config --cflags --libs rawfax)
cc -o "$work/pc_simple" "$simple_example" $(pkg-config --cflags --libs rawfax)
check_host "pkg-config, shared, host interface" "$work/pc_host"
check_simple "pkg-config, shared, one call" "$work/pc_simple"
# --static gives what a static link needs: the C++ run-time and threads.
cc -static -o "$work/pc_simple_static" "$simple_example" $(pkg-config --cflags --static --libs rawfax)
check_simple "pkg-config --static, one call" "$work/pc_simple_static"
check_static "$work/pc_simple_static"

# The installed tool runs from its prefix, and the licence is installed.
"$prefix/bin/rawfax" decode --format g4 --width 153 --height 55 "$fixture" "$work/out.pbm"
cmp "$work/out.pbm" "$expected_pbm"
cmp "$prefix/share/doc/rawfax/LICENSE" "$source/LICENSE"
echo "installed tool and licence: ok"

# man finds the installed pages, and the completion is where bash looks.
if [ -d "$build/man/man1" ]; then
  for page in rawfax rawfax-decode rawfax-encode rawfax-convert rawfax-info; do
    MANPATH="$prefix/share/man" MANWIDTH=100 man -P cat "$page" 2> /dev/null | grep -q "^NAME" ||
      { echo "man $page does not find the installed page" >&2; exit 1; }
  done
  echo "installed man pages: ok"
fi
completion="$prefix/share/bash-completion/completions/rawfax"
bash -c "source '$completion'; COMP_WORDS=(rawfax de); COMP_CWORD=1; _rawfax; [ \"\${COMPREPLY[*]}\" = decode ]"
echo "installed completion: ok"
