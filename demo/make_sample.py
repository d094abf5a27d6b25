#!/usr/bin/env python3
"""Writes demo/fax-page.tif: the first page of Pillow's three-page fax test
file (tests/data/pillow/total-pages-zero.tif), its coded bytes unchanged, as
a single-image TIFF with the page's own description; and demo/fax-document.tif,
the whole three-page file as it is. Both come under Pillow's licence
(demo/LICENSE)."""
import struct
import sys
from pathlib import Path

here = Path(__file__).resolve().parent
source = here.parent / "tests/data/pillow/total-pages-zero.tif"
target = here / "fax-page.tif"

data = source.read_bytes()
(here / "fax-document.tif").write_bytes(data)
assert data[:4] == b"II*\0", "a little-endian TIFF is expected"
(ifd,) = struct.unpack_from("<I", data, 4)
(count,) = struct.unpack_from("<H", data, ifd)
SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8}
tags = {}
for i in range(count):
    tag, kind, n, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
    size = SIZES[kind] * n
    raw = data[ifd + 10 + 12 * i: ifd + 14 + 12 * i] if size <= 4 else data[value: value + size]
    tags[tag] = (kind, n, raw[:size])

# The tags a reader needs for the page; the multi-page ones are left out.
KEEP = [256, 257, 258, 259, 262, 266, 273, 274, 277, 278, 279, 282, 283, 284, 292, 296]
offsets = struct.unpack("<%dI" % tags[273][1], tags[273][2]) if tags[273][0] == 4 else \
    struct.unpack("<%dH" % tags[273][1], tags[273][2])
counts = struct.unpack("<%dI" % tags[279][1], tags[279][2]) if tags[279][0] == 4 else \
    struct.unpack("<%dH" % tags[279][1], tags[279][2])
strips = b"".join(data[o: o + c] for o, c in zip(offsets, counts))

kept = [t for t in KEEP if t in tags]
header = 8
ifd_size = 2 + 12 * len(kept) + 4
extra_at = header + ifd_size
extra = b""
# Out-of-line values first, then the strips; the strip offsets are fixed up.
layout = {}
for t in kept:
    kind, n, raw = tags[t]
    if len(raw) > 4:
        layout[t] = extra_at + len(extra)
        extra += raw + (b"\0" if len(raw) % 2 else b"")
strip_at = extra_at + len(extra)
new_offsets = []
pos = strip_at
for c in counts:
    new_offsets.append(pos)
    pos += c
out = bytearray(b"II*\0" + struct.pack("<I", header) + struct.pack("<H", len(kept)))
for t in kept:
    kind, n, raw = tags[t]
    if t == 273:
        kind, n = 4, len(new_offsets)
        raw = struct.pack("<%dI" % n, *new_offsets)
        if len(raw) > 4:
            sys.exit("one strip is expected")
    value = raw.ljust(4, b"\0") if len(raw) <= 4 else struct.pack("<I", layout[t])
    out += struct.pack("<HHI", t, kind, n) + value
out += struct.pack("<I", 0) + extra + strips
target.write_bytes(bytes(out))
print(f"{target.name}: {len(out)} bytes, {len(strips)} coded bytes")
