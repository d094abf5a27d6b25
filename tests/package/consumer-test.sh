#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a C consumer against it:
# through the CMake package (shared and static) and through pkg-config.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null
libdir="$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
example="$source/examples/decode_g4.c"
fixture="$source/tests/data/gopher/bw-gopher.ccitt_group4"
expected="55 rows"

cmake -S "$source/tests/package" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE="$example" > /dev/null
cmake --build "$work/cmake" > /dev/null
for consumer in consumer_shared consumer_static; do
  out=$("$work/cmake/$consumer" "$fixture" 153 55)
  echo "$consumer: $out"
  [[ "$out" == "$expected"* ]]
done

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -o "$work/consumer_pc" "$example" $(pkg-config --cflags --libs rawfax) -Wl,-rpath,"$libdir"
out=$("$work/consumer_pc" "$fixture" 153 55)
echo "pkg-config: $out"
[[ "$out" == "$expected"* ]]
# The installed tool runs from its prefix.
"$prefix/bin/rawfax" decode --format g4 --width 153 --height 55 "$fixture" "$work/out.pbm"
cmp "$work/out.pbm" "$source/tests/data/gopher/bw-gopher.pbm"
echo "installed tool: ok"
