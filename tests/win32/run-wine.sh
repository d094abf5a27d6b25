#!/bin/sh
# Runs a Windows program of the build under Wine: run-wine.sh PREFIX BUILD
# PROGRAM [ARGS...], or run-wine.sh PREFIX BUILD --boot to make the prefix.
# Quiet and headless, so that it runs as root on a machine without a display.
set -eu
prefix=$1
build=$2
shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEARCH=win32
# No Mono or Gecko installer dialogs on the first start.
export WINEDLLOVERRIDES="mscoree,mshtml="
# RAWFAX.dll and QRASTER.dll lie at the top of the build tree.
export WINEPATH="Z:$build"
unset DISPLAY WAYLAND_DISPLAY
if [ "$1" = "--boot" ]; then
  mkdir -p "$prefix"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
  exit 0
fi
exec wine "$@"
