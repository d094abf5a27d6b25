#!/usr/bin/env python3
"""Rebuilds the generated fixtures: bitmaps of our own, coded by netpbm's
pbmtog3 and libtiff's tiffcp, with a manifest in the corpus format.

usage: tests/data/generated/make_fixtures.py   (needs netpbm and libtiff-tools)
"""
import os
import random
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def pbm(name, width, height, pixel):
    bpr = (width + 7) // 8
    data = bytearray()
    for y in range(height):
        row = bytearray(bpr)
        for x in range(width):
            if pixel(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        data += row
    path = os.path.join(HERE, name + '.pbm')
    with open(path, 'wb') as f:
        f.write(b'P4\n%d %d\n' % (width, height) + bytes(data))
    return path


def bitmaps():
    rnd = random.Random(20261222)
    noise = {}

    def noisy(key, density):
        def pixel(x, y):
            k = (key, x, y)
            if k not in noise:
                noise[k] = rnd.random() < density
            return noise[k]
        return pixel

    return {
        # 1-pixel checkerboard: every run is 1 pixel, the worst case for run codes.
        'checker': (41, 12, lambda x, y: (x + y) % 2 == 1),
        'noise13x30': (13, 30, noisy('a', 0.5)),
        # Wider than 2560: runs need the extended make-up codes more than once.
        'wide5300': (5300, 6, lambda x, y: (x // (97 + 400 * y)) % 2 == 1 or x > 5200),
        # Text-like: short strokes on a white page.
        'strokes': (1728, 40, lambda x, y: (y % 10 < 6) and (x % 37 < 3 or (y % 10 == 2 and x % 300 < 200))),
        'white': (100, 5, lambda x, y: False),
        'black': (100, 5, lambda x, y: True),
    }


def run(cmd):
    subprocess.run(cmd, shell=True, check=True)


def main():
    cases = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, (w, h, pixel) in bitmaps().items():
            src = pbm(name, w, h, pixel)
            ref = name + '.pbm'
            if w <= 1728:  # pbmtog3 codes at most a fax line's width
                raw = name + '.pbmtog3.g3'
                run(f'pbmtog3 {src} > {os.path.join(HERE, raw)}')
                cases.append((raw, 'raw', 'g3', w, h, 0, 0, 0, ref))
            plain = os.path.join(tmp, name + '.tif')
            run(f'pnmtotiff -none {src} > {plain}')
            variants = [('g3', 'g3', 'g3'), ('g3-2d', 'g3:2d:fill', 'g3_2d_fill'), ('g4', 'g4', 'g4')]
            for fmt, compression, tag in variants:
                for order, lsb in (('msb2lsb', 0), ('lsb2msb', 1)):
                    out = f'{name}.{tag}.{order[:3]}.tif'
                    run(f'tiffcp -c {compression} -f {order} -r 1000000 {plain} {os.path.join(HERE, out)}')
                    cases.append((out, 'tiff', fmt, w, h, 0, 0, lsb, ref))
                out = f'{name}.{tag}.strips.tif'
                run(f'tiffcp -c {compression} -r 2 {plain} {os.path.join(HERE, out)}')
                cases.append((out, 'tiff', fmt, w, h, 0, 0, 0, ref))
            if w >= 256:
                for fmt, compression, tag in variants:
                    out = f'{name}.{tag}.tiles.tif'
                    run(f'tiffcp -c {compression} -t -w 256 -l 16 {plain} {os.path.join(HERE, out)}')
                    cases.append((out, 'tiff', fmt, w, h, 0, 0, 0, ref))
    with open(os.path.join(HERE, 'manifest.tsv'), 'w') as f:
        for c in cases:
            f.write('\t'.join(str(v) for v in c) + '\n')
    print(f'{len(cases)} cases')


main()
