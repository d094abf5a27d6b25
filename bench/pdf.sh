#!/usr/bin/env bash
# The tool's PDF jobs against the peers on a 100-page G4 fax made by
# Ghostscript: fax TIFF to PDF (rawfax convert against libtiff's tiff2pdf
# and img2pdf, all three passing the G4 strips through) and PDF to PNG
# pages (rawfax decode against poppler's pdfimages -png and Ghostscript's
# pngmono device at the fax resolution). Every output is checked against
# libtiff's decode of the TIFF first; then hyperfine times them,
# interleaved and pinned to the same cores with taskset.
# Usage: bench/pdf.sh [build/rawfax] [cores, e.g. 0-7]
set -euo pipefail
source "$(dirname "$0")/fax_document.sh"

# Exactness first.
"$tool" convert doc.tif rawfax.pdf
tiff2pdf -o tiff2pdf.pdf doc.tif
img2pdf -o img2pdf.pdf doc.tif
for pdf in rawfax tiff2pdf img2pdf; do
  "$tool" decode "$pdf.pdf" - | cmp - libtiff.pbm
  mkdir -p "cc-$pdf" && pdfimages -ccitt "$pdf.pdf" "cc-$pdf/i"
done
cmp <(cat cc-rawfax/i-*.ccitt) <(cat cc-tiff2pdf/i-*.ccitt)
cmp <(cat cc-rawfax/i-*.ccitt) <(cat cc-img2pdf/i-*.ccitt)
echo "the three PDFs hold the same G4 bytes, and decode to libtiff's pages"
mkdir png && "$tool" decode rawfax.pdf png/page%03d.png
for i in $(seq -w 1 100); do pngtopnm "png/page$i.png" 2>/dev/null; done | cmp - libtiff.pbm
mkdir pdfimages && pdfimages -png rawfax.pdf pdfimages/p
for f in pdfimages/p-*.png; do pngtopnm "$f" 2>/dev/null; done | cmp - libtiff.pbm
mkdir gs && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pngmono -r204x196 -o gs/p%03d.png rawfax.pdf
for f in gs/p*.png; do pngtopnm "$f" 2>/dev/null; done | cmp - libtiff.pbm
echo "the PNG pages of rawfax, pdfimages and Ghostscript are libtiff's pages"

pin="taskset -c $cores"
hyperfine -N --warmup 2 --runs 15 --export-json topdf.json \
  -n "rawfax convert doc.tif out.pdf" "$pin $tool convert doc.tif out.pdf" \
  -n "tiff2pdf -o out.pdf doc.tif" "$pin tiff2pdf -o out.pdf doc.tif" \
  -n "img2pdf -o out.pdf doc.tif" "$pin img2pdf -o out.pdf doc.tif"
hyperfine -N --warmup 2 --runs 15 --export-json topng.json \
  -n "rawfax decode doc.pdf page%03d.png" "$pin $tool decode rawfax.pdf png/page%03d.png" \
  -n "pdfimages -png doc.pdf p" "$pin pdfimages -png rawfax.pdf pdfimages/p" \
  -n "gs -sDEVICE=pngmono -r204x196" "$pin gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pngmono -r204x196 -o gs/p%03d.png rawfax.pdf"
python3 - topdf.json topng.json <<'PY'
import json, sys
print("| job | median | min | max |")
print("|---|---|---|---|")
for name in sys.argv[1:]:
    for r in json.load(open(name))["results"]:
        print(f"| `{r['command']}` | {r['median'] * 1000:.0f} ms | {r['min'] * 1000:.0f} ms | {r['max'] * 1000:.0f} ms |")
PY
