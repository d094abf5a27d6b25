#!/usr/bin/env bash
# Decodes a bundled real three-page fax TIFF into PNG pages with the rawfax
# tool, converts it to a multi-page MMR (G4) TIFF, checks both against
# libtiff's own decode, shows the times beside tiffcp doing the same
# conversion, then writes the G4 TIFF as a PDF and reads it back.
set -euo pipefail
tool=${1:-build/rawfax}
here=$(cd "$(dirname "$0")/.." && pwd)
doc="$here/demo/fax-document.tif"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
ms() { awk -v ns=$(( $2 - $1 )) 'BEGIN { printf "%.1f ms", ns / 1e6 }'; }
size() { stat -c %s "$1"; }

echo "== the document ($(basename "$doc"), $(size "$doc") bytes)"
"$tool" info "$doc" | grep -E '^(pages|page|size|scheme|resolution):' | sed 's/^/   /'

start=$(now)
"$tool" decode "$doc" "$work/page%d.png"
decoded=$(now)
"$tool" convert --format g4 "$doc" "$work/doc-mmr.tif"
converted=$(now)
tiffcp -c g4 "$doc" "$work/tiffcp-mmr.tif"
copied=$(now)

echo
echo "== results"
echo "   rawfax decode -> PNG pages:   $(ls "$work"/page*.png | wc -l) files, $(cat "$work"/page*.png | wc -c) bytes in $(ms "$start" "$decoded")"
echo "   rawfax convert -> G4 TIFF:    $(size "$work/doc-mmr.tif") bytes in $(ms "$decoded" "$converted")"
echo "   tiffcp -c g4 (libtiff):       $(size "$work/tiffcp-mmr.tif") bytes in $(ms "$converted" "$copied")"

status=0
tifftopnm "$doc" 2>/dev/null > "$work/libtiff.pbm"
for i in 1 2 3; do pngtopnm "$work/page$i.png" 2>/dev/null; done > "$work/png.pbm"
if cmp -s "$work/png.pbm" "$work/libtiff.pbm"; then
  echo "   the PNG pages hold libtiff's pages exactly (read back by netpbm's pngtopnm)"
else
  echo "   the PNG pages differ from libtiff's decode" >&2
  status=1
fi
if tifftopnm "$work/doc-mmr.tif" 2>/dev/null | cmp -s - "$work/libtiff.pbm"; then
  echo "   libtiff reads the G4 TIFF as the same three pages"
else
  echo "   libtiff reads the G4 TIFF differently" >&2
  status=1
fi
echo "   the G4 TIFF, page by page:"
"$tool" info "$work/doc-mmr.tif" | grep -E '^(page|scheme|resolution):' | sed 's/^/     /'

echo
echo "== as a PDF and back"
"$tool" convert "$work/doc-mmr.tif" "$work/doc.pdf"
echo "   rawfax convert -> PDF:        $(size "$work/doc.pdf") bytes, the G4 strips passed through"
"$tool" info "$work/doc.pdf" | grep -E '^(format|images|resolution):' | sort -u | sed 's/^/     /'
"$tool" convert "$work/doc.pdf" "$work/back.tif"
if tifftopnm "$work/back.tif" 2>/dev/null | cmp -s - "$work/libtiff.pbm"; then
  echo "   the PDF's pages, back in a TIFF, are libtiff's pages exactly"
else
  echo "   the PDF's pages differ from libtiff's decode" >&2
  status=1
fi
exit $status
