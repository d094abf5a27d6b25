"""Fax TIFF pages: the IFDs read here, every strip or tile decoded by the
library as the stream it is."""

import builtins
import mmap
import os
import struct

import numpy as np

from . import _rawfax

# Tags read.
_WIDTH, _LENGTH, _BITS, _COMPRESSION, _PHOTOMETRIC, _FILL_ORDER = 256, 257, 258, 259, 262, 266
_STRIP_OFFSETS, _SAMPLES, _ROWS_PER_STRIP, _STRIP_BYTES = 273, 277, 278, 279
_XRES, _YRES, _T4_OPTIONS, _UNIT = 282, 283, 292, 296
_TILE_WIDTH, _TILE_LENGTH, _TILE_OFFSETS, _TILE_BYTES = 322, 323, 324, 325

# Field types: struct code and size.
_TYPES = {1: ("B", 1), 2: ("B", 1), 3: ("H", 2), 4: ("I", 4), 5: ("II", 8), 6: ("b", 1), 7: ("B", 1),
          8: ("h", 2), 9: ("i", 4), 10: ("ii", 8), 13: ("I", 4), 16: ("Q", 8), 17: ("q", 8), 18: ("Q", 8)}

_FAX_COMPRESSIONS = {2: "CCITT RLE", 3: "CCITT T.4", 4: "CCITT T.6", 32771: "CCITT RLEW"}


def _error(message):
    from . import Error

    return Error(message, -10)  # as the library says of data it cannot open


class _Reader:
    def __init__(self, data, name):
        self.data = data
        self.name = name
        head = bytes(data[:16])
        if head[:2] == b"II":
            self.order = "<"
        elif head[:2] == b"MM":
            self.order = ">"
        else:
            raise _error(f"{name}: not a TIFF file")
        magic = struct.unpack(self.order + "H", head[2:4])[0]
        if magic == 42:
            self.big = False
            self.first = struct.unpack(self.order + "I", head[4:8])[0]
        elif magic == 43:
            self.big = True
            self.first = struct.unpack(self.order + "Q", head[8:16])[0]
        else:
            raise _error(f"{name}: not a TIFF file")

    def unpack(self, code, offset, count=1):
        size = struct.calcsize(self.order + code * count)
        if offset < 0 or offset + size > len(self.data):
            raise _error(f"{self.name}: a tag's values lie past the end of the file")
        return struct.unpack(self.order + code * count, self.data[offset:offset + size])

    def ifd(self, offset):
        """The tags of the IFD at offset as {tag: [values]}, and the next IFD's offset."""
        count_code, entry_size, pointer_code, inline = ("Q", 20, "Q", 8) if self.big else ("H", 12, "I", 4)
        count = self.unpack(count_code, offset)[0]
        at = offset + (8 if self.big else 2)
        tags = {}
        for i in range(count):
            entry = at + i * entry_size
            tag, kind = self.unpack("HH", entry)
            n = self.unpack("Q" if self.big else "I", entry + 4)[0]
            if kind not in _TYPES:
                continue
            code, size = _TYPES[kind]
            where = entry + (12 if self.big else 8)
            if size * n > inline:
                where = self.unpack(pointer_code, where)[0]
            if n > len(self.data):
                raise _error(f"{self.name}: tag {tag} claims {n} values")
            values = self.unpack(code[0], where, n * len(code))
            if len(code) == 2:  # rationals
                values = [a / b if b else 0.0 for a, b in zip(values[::2], values[1::2])]
            tags[tag] = list(values)
        next_offset = self.unpack(pointer_code, at + count * entry_size)[0]
        return tags, next_offset


class Page:
    """One page of a fax TIFF.

    index (from 0), width, height, compression (the TIFF code),
    scheme ("g3", "g3-2d", "g4", or None for a page that is not fax-coded),
    dpi ((x, y) in dots per inch, or None when the file gives none),
    image (the page decoded, as ``rawfax.decode`` gives it, on first use),
    report (that decode's ``Report``), to_pil()."""

    def __init__(self, reader, tags, index, black_is_1):
        self._reader = reader
        self._tags = tags
        self._black_is_1 = black_is_1
        self._image = None
        self._report = None
        self.index = index

        def one(tag, default=None):
            values = tags.get(tag)
            return values[0] if values else default

        self.width = int(one(_WIDTH, 0))
        self.height = int(one(_LENGTH, 0))
        self.compression = int(one(_COMPRESSION, 1))
        t4 = int(one(_T4_OPTIONS, 0))
        self.scheme = {2: "g3", 32771: "g3", 4: "g4"}.get(self.compression)
        if self.compression == 3:
            self.scheme = "g3-2d" if t4 & 1 else "g3"
        self._t4 = t4
        self._lsb_first = int(one(_FILL_ORDER, 1)) == 2
        self._min_is_black = int(one(_PHOTOMETRIC, 0)) == 1
        unit = int(one(_UNIT, 2))
        x, y = one(_XRES), one(_YRES)
        self.dpi = None
        if x and y and unit in (2, 3):
            scale = 2.54 if unit == 3 else 1.0
            self.dpi = (x * scale, y * scale)

    def __repr__(self):
        return f"<rawfax.Page {self.index}: {self.width}x{self.height} {self.scheme or self.compression} dpi={self.dpi}>"

    def _decode(self):
        from . import Error, Report

        if self.scheme is None:
            raise Error(f"{self._reader.name}: page {self.index + 1} is not fax-coded "
                        f"(compression {self.compression})", -13)
        bits = self._tags.get(_BITS, [1])[0]
        if bits != 1 or self._tags.get(_SAMPLES, [1])[0] != 1:
            raise Error(f"{self._reader.name}: page {self.index + 1} has {bits} bits a sample", -27)
        if self.width <= 0:
            raise Error(f"{self._reader.name}: page {self.index + 1} has no width", -13)
        k = {2: 0, 32771: 0, 4: -1}.get(self.compression, 4 if self._t4 & 1 else 0)
        flags = _rawfax.LSB_FIRST if self._lsb_first else 0
        if self.compression == 3:
            flags |= _rawfax.END_OF_LINE
        elif self.compression == 2:
            flags |= _rawfax.ENCODED_BYTE_ALIGN | _rawfax.NO_END_OF_BLOCK
        elif self.compression == 32771:
            flags |= _rawfax.WORD_ALIGN | _rawfax.NO_END_OF_BLOCK
        # The file's photometric says which coded colour shows black.
        if self._black_is_1 != self._min_is_black:
            flags |= _rawfax.BLACK_IS_1
        tiled = _TILE_OFFSETS in self._tags
        if tiled:
            piece_width = int(self._tags.get(_TILE_WIDTH, [0])[0])
            piece_height = int(self._tags.get(_TILE_LENGTH, [0])[0])
            offsets, counts = self._tags[_TILE_OFFSETS], self._tags.get(_TILE_BYTES, [])
        else:
            piece_width = self.width
            piece_height = int(self._tags.get(_ROWS_PER_STRIP, [self.height])[0]) or self.height
            piece_height = min(piece_height, self.height) or 1
            offsets, counts = self._tags.get(_STRIP_OFFSETS, []), self._tags.get(_STRIP_BYTES, [])
        if piece_width <= 0 or piece_height <= 0:
            raise Error(f"{self._reader.name}: page {self.index + 1} has no usable tile size", -13)
        across = -(-self.width // piece_width)
        down = -(-self.height // piece_height)
        if len(offsets) < across * down or len(counts) < across * down:
            raise Error(f"{self._reader.name}: page {self.index + 1} lacks the offsets of its data", -13)
        blank = 0 if self._black_is_1 else 1
        image = np.full((down * piece_height, across * piece_width), blank, dtype=np.uint8)
        totals = dict(rows_clean=0, damaged_rows=0, coded=0, first=-1, damage=_rawfax.OK, end=True)
        data = self._reader.data
        for row in range(down):
            rows = min(piece_height, self.height - row * piece_height)
            for column in range(across):
                i = row * across + column
                start, count = int(offsets[i]), int(counts[i])
                piece = memoryview(data)[min(start, len(data)):min(start + count, len(data))]
                code, pixels, fields = _rawfax.decode(piece, piece_width, rows, k, flags, 0)
                if code != _rawfax.OK:
                    raise Error(f"{self._reader.name}: page {self.index + 1}: {_rawfax.result_text(code)}", code)
                top = row * piece_height
                image[top:top + rows, column * piece_width:(column + 1) * piece_width] = pixels
                _, clean, damaged, first, damage, end, used = fields
                totals["coded"] += used
                totals["end"] = totals["end"] and bool(end)
                if column == 0:
                    totals["rows_clean"] += clean if first < 0 else min(clean, first)
                    totals["damaged_rows"] += damaged
                if first >= 0 and (totals["first"] < 0 or top + first < totals["first"]):
                    totals["first"], totals["damage"] = top + first, damage
        self._image = image[:self.height, :self.width]
        self._report = Report((self.height, totals["rows_clean"], totals["damaged_rows"], totals["first"],
                               totals["damage"], 1 if totals["end"] else 0, totals["coded"]))

    @property
    def image(self):
        if self._image is None:
            self._decode()
        return self._image

    @property
    def report(self):
        if self._report is None:
            self._decode()
        return self._report

    def to_pil(self):
        """The page as a mode "1" PIL.Image with its dpi."""
        from . import to_pil

        return to_pil(self.image, dpi=self.dpi, black_is_1=self._black_is_1)


def open(path, black_is_1=False):  # noqa: A001
    """The pages of a fax TIFF, in order, as ``Page`` objects (decoded on
    first use of ``page.image``). ``path`` is a file name or path-like, or
    bytes-like data of the whole file."""
    if isinstance(path, (bytes, bytearray, memoryview)):
        data, name = path, "<data>"
    else:
        name = os.fspath(path)
        with builtins.open(name, "rb") as f:
            try:
                data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
            except ValueError:  # an empty file
                data = b""
    reader = _Reader(data, name if isinstance(name, str) else os.fsdecode(name))
    return _pages(reader, black_is_1)


def _pages(reader, black_is_1):
    offset, seen, index = reader.first, set(), 0
    while offset and offset not in seen:
        seen.add(offset)
        tags, offset = reader.ifd(offset)
        yield Page(reader, tags, index, black_is_1)
        index += 1
