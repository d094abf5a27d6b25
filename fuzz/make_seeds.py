#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs from the committed fixtures: each seed
is a target's header bytes (the description it reads first) and coded data.

usage: fuzz/make_seeds.py
"""
import os
import random

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEEDS = os.path.join(ROOT, 'fuzz', 'seeds')
FORMATS = {'g3': 0, 'g3-2d': 1, 'g4': 2}


def manifest(folder):
    with open(os.path.join(ROOT, 'tests', 'data', folder, 'manifest.tsv')) as f:
        for line in f:
            name, container, fmt, w, h, off, length, lsb, exp = line.rstrip('\n').split('\t')
            yield os.path.join(ROOT, 'tests', 'data', folder, name), container, fmt, int(w), int(h), int(off), int(lsb)


def write(target, name, data):
    os.makedirs(os.path.join(SEEDS, target), exist_ok=True)
    with open(os.path.join(SEEDS, target, name), 'wb') as f:
        f.write(data)


def framed_seeds():
    """The bundled framing variants of the small noise bitmap, with their parameters as options."""
    folder = os.path.join(ROOT, 'tests', 'data', 'variants')
    widths = [1, 7, 8, 13, 16, 153, 1728, 2600, 5200]
    with open(os.path.join(folder, 'manifest.tsv')) as f:
        for line in f:
            if line.startswith('#'):
                continue
            name, kind, params, w, h, _ = line.rstrip('\n').split('\t')
            if kind != 'pdf' or int(w) not in widths:
                continue
            p = dict(kv.split('=') for kv in params.split())
            k = int(p.get('K', '0'))
            choice = (0 if k < 0 else 1 if k == 0 else 2) | (0x20 if 'bi1' in name else 0)
            bits = 1 | (2 if p.get('EndOfLine') == 'true' else 0) | (4 if p.get('EncodedByteAlign') == 'true' else 0)
            bits |= 16 | 32 if 'eob1' in name else 0
            header = bytes([choice, bits, widths.index(int(w)), int(h)])
            write('load_framed', name + '.seed', header + open(os.path.join(folder, name), 'rb').read())


def main():
    framed_seeds()
    count = 0
    for folder in ('', 'generated'):
        for path, container, fmt, w, h, off, lsb in manifest(folder):
            if container != 'raw' or w > 5000:
                continue
            data = open(path, 'rb').read()[off:]
            if len(data) > 20000:
                continue
            choice = FORMATS[fmt] | (4 if lsb else 0) | 0x40
            header = bytes([choice]) + (w - 1).to_bytes(2, 'little') + bytes([min(h // 8 + 1, 255), 0])
            write('load_raw', os.path.basename(path) + '.seed', header + data)
            # The row count reads the same header.
            write('count_rows', os.path.basename(path) + '.seed', header + data)
            # The same stream as one strip of a tiled layout.
            if w <= 512 and w % 8 == 0 and h <= 255:
                # 0x40: the tile height is the next byte, here the whole height.
                tiled = bytes([FORMATS[fmt] | (4 if lsb else 0) | 0x40, w // 8 - 1, h]) + \
                    (w - 1).to_bytes(2, 'little') + bytes([h, 0]) + (0).to_bytes(2, 'little') + \
                    min(len(data), 0xFFFE).to_bytes(2, 'little')
                write('load_tiled', os.path.basename(path) + '.seed', tiled + data)
            # The same stream loaded by both decoding paths, whole and as two strips.
            if w <= 1800 and h < 80:
                for strips in (0, 0x20 | 15):
                    header = bytes([FORMATS[fmt] | (4 if lsb else 0) | strips]) + \
                        (w - 1).to_bytes(2, 'little') + bytes([h, 0])
                    write('fast_decode', os.path.basename(path) + ('.strips' if strips else '') + '.seed',
                          header + data)
            count += 1
    rnd = random.Random(7)
    for fmt in range(3):
        for kind in range(4):
            choice = fmt | (kind << 2)
            header = bytes([choice]) + rnd.randrange(300).to_bytes(2, 'little') + bytes([rnd.randrange(48)])
            body = bytes(rnd.choice([0, 255, rnd.randrange(256)]) for _ in range(rnd.randrange(1, 200)))
            write('round_trip', f'pattern-{fmt}-{kind}.seed', header + body)
    rnd = random.Random(14)
    # Rasters the fast decoding target codes first: text-like rows, halftone
    # noise, and long runs, in every scheme and both bit orders.
    for fmt in range(3):
        for lsb in (0, 4):
            for kind, body in (('text', bytes(rnd.choice([0, 0, 0, 0x18, 0x3C, 0xFF]) for _ in range(600))),
                               ('noise', bytes(rnd.randrange(256) for _ in range(900))),
                               ('runs', bytes(rnd.choice([0, 255]) for _ in range(300)))):
                choice = fmt | lsb | 0x40
                header = bytes([choice]) + rnd.randrange(1, 1800).to_bytes(2, 'little') + \
                    bytes([rnd.randrange(1, 80), rnd.randrange(8), 0])
                write('fast_decode', f'coded-{kind}-{fmt}-{lsb}.seed', header + body)
    # Bitmaps for the row coders: plain and drifting rows, small buffers and
    # whole ones, narrow and wide lines.
    rnd = random.Random(11)
    for fmt in range(3):
        for kind in range(6):
            choice = fmt | ((kind & 1) << 2) | ((kind >> 1 & 1) << 3) | ((kind >> 2 & 1) << 4) | (0x80 if kind == 5 else 0)
            shape = rnd.randrange(256)
            header = bytes([choice, shape]) + rnd.randrange(6000).to_bytes(2, 'little') + bytes([rnd.randrange(40)])
            body = bytes(rnd.choice([0, 255, rnd.randrange(256)]) for _ in range(rnd.randrange(1, 300)))
            write('encode_diff', f'pattern-{fmt}-{kind}.seed', header + body)
    print(f'{count} fixture seeds')


main()
