#!/usr/bin/env python3
"""Rebuilds the TIFF files that libtiff reads and our earlier loads did not:
a page in MR strips whose first strip's byte count is cut in half, and
narrow images in tiles wider than themselves. The bitmaps are our own
(random, seeded), coded by netpbm's pnmtotiff and libtiff's tiffcp.

usage: tests/data/damaged/make_fixtures.py   (needs netpbm and libtiff-tools)
"""
import os
import random
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def random_pbm(path, width, height, seed):
    rng = random.Random(seed)
    bpr = (width + 7) // 8
    rows = bytearray()
    for _ in range(height):
        row = bytearray(rng.getrandbits(8) & rng.getrandbits(8) for _ in range(bpr))
        if width % 8:
            row[-1] &= (0xFF << (8 - width % 8)) & 0xFF
        rows += row
    with open(path, 'wb') as f:
        f.write(b'P4\n%d %d\n' % (width, height) + bytes(rows))


def tiffcp(pbm, out, *options):
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, 'plain.tif')
        with open(pbm, 'rb') as f, open(plain, 'wb') as g:
            subprocess.run(['pnmtotiff', '-none', '-miniswhite'], stdin=f, stdout=g, check=True)
        subprocess.run(['tiffcp', *options, plain, out], check=True)


def halve_first_strip(path):
    """Cuts StripByteCounts[0] in half, in place (little-endian, one IFD)."""
    data = bytearray(open(path, 'rb').read())
    assert data[:2] == b'II'
    ifd = struct.unpack_from('<I', data, 4)[0]
    count = struct.unpack_from('<H', data, ifd)[0]
    for i in range(count):
        tag, kind, n, value = struct.unpack_from('<HHII', data, ifd + 2 + 12 * i)
        if tag == 279:
            size = 4 if kind == 4 else 2
            at = value if n * size > 4 else ifd + 2 + 12 * i + 8
            fmt = '<I' if size == 4 else '<H'
            first = struct.unpack_from(fmt, data, at)[0]
            struct.pack_into(fmt, data, at, first // 2)
    open(path, 'wb').write(bytes(data))


def main():
    page = os.path.join(HERE, 'strips.pbm')
    random_pbm(page, 96, 40, 9)
    short = os.path.join(HERE, 'short_first_strip.g3_2d.tif')
    tiffcp(page, short, '-c', 'g3:2d', '-r', '10')
    halve_first_strip(short)
    for width in (8, 17):
        pbm = os.path.join(HERE, 'narrow%d.pbm' % width)
        random_pbm(pbm, width, 4, width)
        tiffcp(pbm, os.path.join(HERE, 'narrow%d.g4.tiles.tif' % width), '-c', 'g4', '-t', '-w', '144', '-l', '16')


if __name__ == '__main__':
    main()
