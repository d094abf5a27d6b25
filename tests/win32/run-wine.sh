#!/bin/sh
# Runs a Windows program of the build under Wine:
#   run-wine.sh PREFIX BUILD PROGRAM [ARGS...]   one test program
#   run-wine.sh PREFIX BUILD --boot              makes the prefix, starts its server
#   run-wine.sh PREFIX BUILD --shutdown          stops the server and its services
# Quiet and headless, so that it runs as root on a machine without a display.
#
# The first Wine program of a server session starts the prefix's services
# (winedevice, plugplay, ...), which inherit that program's standard output
# and error and live as long as the server. Had they ctest's pipes, ctest
# would wait for them to exit before it saw the test end: minutes on a busy
# machine, where one test or another keeps the server alive. So --boot starts
# the services once, with no pipe of ctest's, under a server that outlives
# the gaps between tests, and every program's output goes through a file.
set -eu
prefix=$1
build=$2
shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEARCH=win32
# No Mono or Gecko installer dialogs on the first start, no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# RAWFAX.dll and QRASTER.dll lie at the top of the build tree.
export WINEPATH="Z:$build"
unset DISPLAY WAYLAND_DISPLAY
# How long one program may take before it counts as hung.
limit=${RAWFAX_WINE_TIMEOUT:-120}

case "$1" in
  --boot)
    mkdir -p "$prefix"
    # The server waits this long for a next client before it exits.
    wineserver -p120 </dev/null >/dev/null 2>&1 || true  # one may be running already
    if ! timeout "$limit" wineboot --init </dev/null >/dev/null 2>&1; then
      echo "run-wine.sh: wineboot could not make the prefix $prefix within $limit s" >&2
      exit 1
    fi
    exit 0 ;;
  --shutdown)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    exit 0 ;;
esac

out=$(mktemp "${TMPDIR:-/tmp}/rawfax-wine.XXXXXX")
trap 'rm -f "$out"' EXIT
status=0
timeout -k 10 "$limit" wine "$@" </dev/null >"$out" 2>&1 || status=$?
cat "$out"
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "run-wine.sh: $(basename "$1") did not finish within $limit s under Wine and was stopped" >&2
  exit 1
fi
exit "$status"
