"""CCITT fax (T.4 MH and MR, T.6 MMR) decoding and encoding.

    >>> import rawfax
    >>> image, report = rawfax.decode(data, columns=1728, k=-1)
    >>> coded = rawfax.encode(image, scheme="g4")
    >>> for page in rawfax.open("fax.tif"):
    ...     page.to_pil().save(f"page{page.index}.png")

Arrays hold one byte a pixel, 0 or 1. Which value is black follows PDF's
BlackIs1, as every function's ``black_is_1`` says: by default (False) 0 is
black and 1 white, as Pillow's mode "1" and PDF's default show them; with
``black_is_1=True`` 1 is black.
"""

import numpy as _np

from . import _rawfax
from ._tiff import Page, open  # noqa: A001 (rawfax.open reads a file)

__all__ = ["decode", "encode", "open", "to_pil", "Error", "Report", "Page", "result_text"]
__version__ = "0.1.0"

_SCHEMES = {"g4": -1, "mmr": -1, "g3": 0, "mh": 0, "g3-2d": 4, "mr": 4}


class Error(Exception):
    """The library refused the data or the call.

    ``code`` is the library's result code, ``report`` the decode's report
    when there was one (with ``strict=True``, where the damage is)."""

    def __init__(self, message, code, report=None):
        super().__init__(message)
        self.code = code
        self.report = report


def result_text(code):
    """The library's text for a result code."""
    return _rawfax.result_text(code)


class Report:
    """What a decode found.

    rows: rows in the image; rows_clean: rows decoded without fault;
    damaged_rows: rows left (partly) white; first_damaged_row: None when no
    row was damaged (without ``rows``, it may equal ``rows``: the row where
    decoding stopped); damage: None, or why that row broke, in the library's
    words; damage_code: its result code; end_code_found: an RTC or EOFB
    closed the data (looked for only when ``rows`` is not given);
    coded_bytes_used: coded bytes up to the end of the last code decoded."""

    __slots__ = ("rows", "rows_clean", "damaged_rows", "first_damaged_row", "damage", "damage_code",
                 "end_code_found", "coded_bytes_used")

    def __init__(self, fields):
        (self.rows, self.rows_clean, self.damaged_rows, first, code, end, self.coded_bytes_used) = fields
        self.first_damaged_row = None if first < 0 else first
        self.damage_code = code
        self.damage = None if code == _rawfax.OK else _rawfax.result_text(code)
        self.end_code_found = bool(end)

    @property
    def clean(self):
        """True when no row was damaged."""
        return self.first_damaged_row is None

    def __repr__(self):
        return ("Report(rows={0.rows}, rows_clean={0.rows_clean}, damaged_rows={0.damaged_rows}, "
                "first_damaged_row={0.first_damaged_row}, damage={0.damage!r}, "
                "end_code_found={0.end_code_found}, coded_bytes_used={0.coded_bytes_used})").format(self)


def _count(name, value, least):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if value < least or value > 2**31 - 9:
        raise ValueError(f"{name} must be at least {least}, not {value}")
    return value


def decode(data, columns=1728, rows=None, k=0, end_of_line=False, encoded_byte_align=False, end_of_block=True,
           black_is_1=False, lsb_first=False, damaged_rows_before_error=0, strict=False):
    """Decodes CCITT-coded bytes described as PDF's CCITTFaxDecode filter
    describes them, into ``(image, report)``: a 2-D numpy uint8 array of
    0 and 1 (see the module's note on black) and a ``Report``.

    ``data`` is any object with the buffer protocol (bytes, bytearray,
    memoryview, mmap, numpy array); it is read in place. Without ``rows``
    the image holds as many rows as the data does. Rows that cannot be
    decoded are left white and reported, unless ``strict``, which raises
    ``Error`` for them. ``lsb_first``: the first bit of each byte is its
    least significant one (TIFF FillOrder 2)."""
    if isinstance(data, str):
        raise TypeError("data must be bytes-like, not str")
    if columns is None:
        columns = 1728
    columns = _count("columns", columns, 1)
    rows = 0 if rows is None else _count("rows", rows, 0)
    if isinstance(k, bool) or not isinstance(k, int):
        raise TypeError(f"k must be an int, not {type(k).__name__}")
    damaged = _count("damaged_rows_before_error", damaged_rows_before_error, 0)
    flags = ((_rawfax.END_OF_LINE if end_of_line else 0) | (_rawfax.ENCODED_BYTE_ALIGN if encoded_byte_align else 0)
             | (0 if end_of_block else _rawfax.NO_END_OF_BLOCK) | (_rawfax.BLACK_IS_1 if black_is_1 else 0)
             | (_rawfax.LSB_FIRST if lsb_first else 0) | (_rawfax.STRICT if strict else 0))
    code, image, fields = _rawfax.decode(data, columns, rows, max(min(k, 2**31 - 1), -(2**31)), flags, damaged)
    report = Report(fields)
    if code != _rawfax.OK:
        if strict and report.first_damaged_row is not None:
            raise Error(f"row {report.first_damaged_row} cannot be decoded: {result_text(code)} "
                        f"({report.rows_clean} of {report.rows} rows decoded cleanly)", code, report)
        raise Error(result_text(code), code, None)
    return image, report


def encode(image, scheme=None, k=None, encoded_byte_align=False, end_of_block=True, black_is_1=False,
           lsb_first=False):
    """Codes a 2-D array (or anything numpy.asarray takes: a mode "1"
    PIL.Image, nested lists) into bytes.

    ``scheme``: "g4" (MMR, the default), "g3" (MH) or "g3-2d" (MR, K = 4
    unless ``k`` says otherwise); or give PDF's ``k`` alone (< 0 MMR, 0 MH,
    > 0 MR).
    MH and MR rows always follow byte-aligned EOLs; ``encoded_byte_align``
    starts every MMR row on a byte boundary. ``end_of_block=False`` leaves
    out the RTC or EOFB. Nonzero pixels are 1 (see the module's note on
    black)."""
    if scheme is None and k is None:
        scheme = "g4"
    if scheme is not None:
        key = str(scheme).lower()
        if key not in _SCHEMES:
            raise ValueError(f"unknown scheme {scheme!r} (g4, g3 or g3-2d)")
        base = _SCHEMES[key]
        if k is None:
            k = base
        elif (k < 0) != (base < 0) or (k == 0) != (base == 0):
            raise ValueError(f"k={k} does not fit scheme {scheme!r}")
    if isinstance(k, bool) or not isinstance(k, int) or k > 65535:
        raise ValueError(f"k must be an int up to 65535, not {k!r}")
    array = _np.asarray(image)
    if array.ndim != 2:
        raise ValueError(f"the image must be 2-D, not {array.ndim}-D")
    if array.dtype not in (_np.uint8, _np.bool_):
        array = (array != 0).view(_np.uint8) if array.dtype.kind in "iufb" else None
        if array is None:
            raise TypeError(f"cannot code an array of {_np.asarray(image).dtype}")
    flags = ((_rawfax.ENCODED_BYTE_ALIGN if encoded_byte_align else 0) | (0 if end_of_block else _rawfax.NO_END_OF_BLOCK)
             | (_rawfax.BLACK_IS_1 if black_is_1 else 0) | (_rawfax.LSB_FIRST if lsb_first else 0))
    code, coded = _rawfax.encode(array, max(k, -1), flags)
    if code != _rawfax.OK:
        raise Error(result_text(code), code)
    return coded


def to_pil(image, dpi=None, black_is_1=False):
    """A mode "1" PIL.Image of a decoded array, with its ``dpi`` (an
    (x, y) pair, or one number for both) in ``info``; Pillow writes it
    when it is passed on: ``picture.save(name, dpi=picture.info["dpi"])``."""
    from PIL import Image

    array = _np.asarray(image)
    if array.ndim != 2:
        raise ValueError(f"the image must be 2-D, not {array.ndim}-D")
    white = (array == 0) if black_is_1 else (array != 0)
    # Mode "1" from packed rows, 1 white, as Pillow stores them.
    packed = _np.packbits(white, axis=1)
    picture = Image.frombytes("1", (array.shape[1], array.shape[0]), packed.tobytes())
    if dpi is not None:
        if isinstance(dpi, (int, float)):
            dpi = (dpi, dpi)
        picture.info["dpi"] = tuple(float(v) for v in dpi)
    return picture

