#!/usr/bin/env bash
# Decodes a bundled real fax page with the rawfax tool, re-encodes it as MMR
# in a TIFF file and checks that the new file decodes to the same bitmap,
# reporting sizes and times.
set -euo pipefail
tool=${1:-build/rawfax}
here=$(cd "$(dirname "$0")/.." && pwd)
page="$here/demo/fax-page.tif"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
ms() { awk -v ns=$(( $2 - $1 )) 'BEGIN { printf "%.1f ms", ns / 1e6 }'; }
size() { stat -c %s "$1"; }

echo "== the page ($(basename "$page"), $(size "$page") bytes)"
"$tool" info "$page" | sed 's/^/   /'

start=$(now)
"$tool" decode "$page" "$work/page.pbm"
decoded=$(now)
# The page's own resolution goes with it.
"$tool" encode --format g4 --xres 204 --yres 196 "$work/page.pbm" "$work/page-mmr.tif"
encoded=$(now)
"$tool" decode "$work/page-mmr.tif" "$work/back.pbm"
redecoded=$(now)

coded=$("$tool" info "$page" | sed -n 's/^coded bytes: *//p')
echo
echo "== results"
echo "   decode MH TIFF -> PBM:    $coded coded bytes -> $(size "$work/page.pbm") bytes of PBM in $(ms "$start" "$decoded")"
echo "   encode PBM -> MMR TIFF:   $(size "$work/page.pbm") bytes -> $(size "$work/page-mmr.tif") bytes of TIFF in $(ms "$decoded" "$encoded")"
echo "   decode MMR TIFF -> PBM:   $(size "$work/page-mmr.tif") bytes -> $(size "$work/back.pbm") bytes of PBM in $(ms "$encoded" "$redecoded")"

status=0
if cmp -s "$work/page.pbm" "$work/back.pbm"; then
  echo "   the MMR TIFF decodes (rawfax) to the identical bitmap"
else
  echo "   the MMR TIFF decodes (rawfax) to a different bitmap" >&2
  status=1
fi
if command -v tifftopnm >/dev/null 2>&1; then
  if tifftopnm "$work/page-mmr.tif" 2>/dev/null | cmp -s - "$work/page.pbm"; then
    echo "   libtiff's tifftopnm reads the MMR TIFF as the identical bitmap"
  else
    echo "   libtiff's tifftopnm reads the MMR TIFF differently" >&2
    status=1
  fi
fi
exit $status
