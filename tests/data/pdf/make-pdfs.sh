#!/usr/bin/env bash
# Makes the PDFs of this folder from the documents of ../documents. Run
# once; the outputs are committed (the tests that use them need none of
# these tools). img2pdf 0.4 and libtiff 4.5's tiff2pdf wrap the G4, G3 and
# MR pages; qpdf 11 rewrites one with object and cross-reference streams,
# linearizes one, and encrypts one with the empty user password (AES-256);
# Ghostscript 10's pdfwrite draws a piece of a page as an inline image.
set -euo pipefail
cd "$(dirname "$0")"
docs=../documents
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img2pdf -o img2pdf-g4.pdf "$docs/gs-g4.tif"
tiff2pdf -o tiff2pdf-g3.pdf "$docs/gs-g3.tif"
tiff2pdf -o tiff2pdf-mr.pdf "$docs/gs-g3-2d.tif"
qpdf --object-streams=generate --compress-streams=y img2pdf-g4.pdf qpdf-object-streams.pdf
qpdf --linearize tiff2pdf-g3.pdf qpdf-linearized.pdf
qpdf --encrypt '' owner 256 -- img2pdf-g4.pdf qpdf-encrypted.pdf
# The top left 200 x 40 pixels of the G4 document's first page, drawn at
# 200 x 100 dpi: small enough for pdfwrite to put inline.
tifftopnm "$docs/gs-g4.tif" 2>/dev/null | pnmsplit - "$work/page%d.pbm" 2>/dev/null
pamcut -left 40 -top 60 -width 200 -height 40 "$work/page0.pbm" > "$work/piece.pbm"
{
  printf '%%!PS\n<< /PageSize [72 28.8] >> setpagedevice\n72 28.8 scale\n'
  printf '200 40 true [200 0 0 -40 0 40] currentfile /ASCIIHexDecode filter imagemask\n'
  tail -c 1000 "$work/piece.pbm" | od -An -v -tx1 | tr -d ' \n'
  printf '>\nshowpage\n'
} > "$work/piece.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dMaxInlineImageSize=4000 -o gs-inline.pdf "$work/piece.ps"
cp "$work/piece.pbm" gs-inline.pbm
