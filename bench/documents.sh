#!/usr/bin/env bash
# The tool's document jobs against libtiff's tools on a 100-page G4 fax made
# by Ghostscript: G4 to G3 (rawfax convert against tiffcp) and every page to
# an image file (rawfax decode to PNG pages against tiffsplit + tifftopnm to
# PBM pages); then the fixed and per-page costs: the 100 pages decoded to one
# PBM (against tiffcp -c none), 2000 pages (the document 20 times over)
# listed (against tiffinfo) and converted, and 10,000 pages of 16 x 4 pixels
# decoded. Each output is checked against libtiff's before it is timed,
# interleaved and pinned to the same cores by hyperfine and taskset.
# Usage: bench/documents.sh [build/rawfax] [cores, e.g. 0-7]
set -euo pipefail
source "$(dirname "$0")/fax_document.sh"

# Exactness first: every page as libtiff decodes it.
"$tool" convert doc.tif out.tif --format g3
tifftopnm out.tif 2>/dev/null | cmp - libtiff.pbm
mkdir png && "$tool" decode doc.tif png/page%03d.png
for i in $(seq -w 1 100); do pngtopnm "png/page$i.png" 2>/dev/null; done | cmp - libtiff.pbm
echo "both outputs decode (libtiff, netpbm) to libtiff's pages"

# The long documents.
tiffcp $(for i in $(seq 20); do echo doc.tif; done) doc2000.tif
printf 'P1\n16 4\n0000111100001111\n1111000011110000\n0000000000000000\n1010101010101010\n' > tiny.pbm
pnmtotiff -g4 tiny.pbm > tiny.tif 2>/dev/null
tiffcp $(for i in $(seq 100); do echo tiny.tif; done) tiny100.tif
tiffcp $(for i in $(seq 100); do echo tiny100.tif; done) tiny10000.tif
"$tool" decode -j 1 doc.tif all.pbm && cmp all.pbm libtiff.pbm
"$tool" decode -j 1 tiny10000.tif tiny.out.pbm && tifftopnm tiny10000.tif 2>/dev/null | cmp - tiny.out.pbm
"$tool" info doc2000.tif > info.txt && grep -qx 'pages:       2000' info.txt
"$tool" convert doc2000.tif out2000.tif --format g3
tifftopnm out2000.tif 2>/dev/null | cmp - <(tifftopnm doc2000.tif 2>/dev/null)
echo "the 100-page PBM, the 10,000 tiny pages, the 2000-page listing and G3 copy check out"

pin="taskset -c $cores"
hyperfine -N --warmup 2 --runs 15 --export-json convert.json \
  -n "rawfax convert --format g3" "$pin $tool convert doc.tif out.tif --format g3" \
  -n "tiffcp -c g3" "$pin tiffcp -c g3 doc.tif ref.tif"
mkdir -p pbm split
hyperfine --warmup 2 --runs 15 --export-json pages.json \
  -n "rawfax decode page%03d.png" "$pin $tool decode doc.tif png/page%03d.png" \
  -n "tiffsplit + tifftopnm" "$pin bash -c 'cd split && tiffsplit ../doc.tif p- && for f in p-*.tif; do tifftopnm \$f > ../pbm/\${f%.tif}.pbm 2>/dev/null; done && rm -f p-*.tif'"
hyperfine -N --warmup 2 --runs 15 --export-json fixed.json \
  -n "rawfax decode -j 1, 100 pages" "$pin $tool decode -j 1 doc.tif all.pbm" \
  -n "tiffcp -c none, 100 pages" "$pin tiffcp -c none doc.tif ref-none.tif" \
  -n "rawfax info, 2000 pages" "$pin $tool info doc2000.tif" \
  -n "tiffinfo, 2000 pages" "$pin tiffinfo doc2000.tif" \
  -n "rawfax decode -j 1, 10000 tiny pages" "$pin $tool decode -j 1 tiny10000.tif tiny.out.pbm" \
  -n "tiffcp -c none, 10000 tiny pages" "$pin tiffcp -c none tiny10000.tif ref-tiny.tif"
hyperfine -N --warmup 1 --runs 5 --export-json long.json \
  -n "rawfax convert --format g3, 2000 pages" "$pin $tool convert doc2000.tif out2000.tif --format g3" \
  -n "tiffcp -c g3, 2000 pages" "$pin tiffcp -c g3 doc2000.tif ref2000.tif"
# Medians, as the README quotes them.
python3 - convert.json pages.json fixed.json long.json <<'PY'
import json, sys
print("| job | median | min | max |")
print("|---|---|---|---|")
for name in sys.argv[1:]:
    for r in json.load(open(name))["results"]:
        print(f"| {r['command']} | {r['median'] * 1000:.0f} ms | {r['min'] * 1000:.0f} ms | {r['max'] * 1000:.0f} ms |")
PY
echo
echo "peak memory of the 100-page decode:"
/usr/bin/time -v "$tool" decode doc.tif png/page%03d.png 2>&1 | grep "Maximum resident"
/usr/bin/time -v "$tool" decode -j 1 doc.tif png/page%03d.png 2>&1 | grep "Maximum resident" | sed 's/$/ (-j 1)/'
/usr/bin/time -v tifftopnm doc.tif 2>&1 >/dev/null | grep "Maximum resident" | sed 's/$/ (tifftopnm)/'
