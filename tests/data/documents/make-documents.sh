#!/usr/bin/env bash
# Makes the multi-page fax documents of this folder. Run once; the outputs
# are committed. Ghostscript draws three small pages of text and shapes in
# the fax fine mode (204 x 196 dpi, 1728 pixels wide) with each of its fax
# TIFF devices; tiffcp then re-codes one of them with strips, LSB-first
# fill order and MR, makes a document whose pages differ in scheme, and
# pages whose ResolutionUnit is none or centimetre (tiffset), one with a
# page that is not fax coded, and PNG pages that are not bilevel.
set -euo pipefail
cd "$(dirname "$0")"
ps=$(mktemp --suffix=.ps)
trap 'rm -f "$ps" mixed-*.tif' EXIT
cat > "$ps" <<'PS'
%!PS
/Helvetica findfont 28 scalefont setfont
1 1 3 {
  /n exch def
  72 120 moveto (rawfax document, page ) show n 3 string cvs show
  4 setlinewidth
  100 20 moveto 400 n 30 mul add 90 lineto stroke
  newpath 500 60 n 10 mul 20 add 0 360 arc fill
  showpage
} for
PS
gs_opts=(-q -dSAFER -dBATCH -dNOPAUSE -r204x196 -g1728x400)
gs "${gs_opts[@]}" -sDEVICE=tiffg3 -o gs-g3.tif "$ps"
gs "${gs_opts[@]}" -sDEVICE=tiffg32d -o gs-g3-2d.tif "$ps"
gs "${gs_opts[@]}" -sDEVICE=tiffg4 -o gs-g4.tif "$ps"
tiffcp -c g3:2d:fill -f lsb2msb -r 64 gs-g4.tif tiffcp-mr-lsb-strips.tif
tiffsplit gs-g3.tif mixed-
tiffcp -c g4 mixed-aab.tif mixed-b4.tif
tiffcp mixed-aaa.tif mixed-b4.tif mixed-aac.tif tiffcp-schemes-mixed.tif
# One page each whose resolution is an aspect ratio only, and per centimetre.
tiffcp mixed-b4.tif unit-none.tif
tiffset -s 296 1 unit-none.tif
tiffset -s 282 2.0 unit-none.tif
tiffset -s 283 1.0 unit-none.tif
tiffcp mixed-b4.tif unit-cm.tif
tiffset -s 296 3 unit-cm.tif
tiffset -s 282 80.0 unit-cm.tif
tiffset -s 283 77.0 unit-cm.tif
# A document whose second page is PackBits, which a fax decoder refuses.
tiffcp -c packbits mixed-aab.tif mixed-packbits.tif
tiffcp mixed-aaa.tif mixed-packbits.tif mixed-aac.tif bad-page-2.tif
rm -f mixed-*.tif
# The same with page 2's compression made 65000, which no decoder knows.
python3 -c "import struct; d = bytearray(open('bad-page-2.tif', 'rb').read()); o = struct.unpack_from('<I', d, 4)[0]; o = struct.unpack_from('<I', d, o + 2 + 12 * struct.unpack_from('<H', d, o)[0])[0]; e = next(o + 2 + 12 * i for i in range(struct.unpack_from('<H', d, o)[0]) if struct.unpack_from('<H', d, o + 2 + 12 * i)[0] == 259); struct.pack_into('<H', d, e + 8, 65000); open('unreadable-page-2.tif', 'wb').write(d)"
# Grey, colour and translucent PNG pages (netpbm): a ramp from black on
# the left to white on the right, 64 x 4; the translucent one is clear on
# its left half, which reads as paper.
pgmramp -lr 64 4 | pnmtopng > ramp-grey.png
pgmramp -lr 64 4 | pgmtoppm rgb:ff/80/00 > ramp.ppm
pnmtopng ramp.ppm > ramp-colour.png
pgmmake 0 32 4 > clear.pgm
pgmmake 1 32 4 > opaque.pgm
pnmcat -lr clear.pgm opaque.pgm > mask.pgm
pgmramp -lr 64 4 | pnmtopng -alpha mask.pgm > ramp-alpha.png
rm -f ramp.ppm clear.pgm opaque.pgm mask.pgm
