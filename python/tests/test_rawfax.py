"""The Python module against the fixtures' expected bitmaps, Pillow (over
libtiff) as the oracle for TIFF pages and for the bytes the module codes,
and its own round trips, errors and reports."""

import glob
import io
import mmap
import os
import struct
import threading

import numpy as np
import pytest
from PIL import Image

import rawfax

DATA = os.environ.get("RAWFAX_TEST_DATA") or os.path.join(os.path.dirname(__file__), "..", "..", "tests", "data")


def path(name):
    return os.path.join(DATA, name)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def pbm(name):
    """A P4 PBM as a uint8 array, 1 black."""
    data = read(name)
    fields, at = [], 0
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P4"
    width, height = int(fields[1]), int(fields[2])
    rows = np.frombuffer(data, dtype=np.uint8, count=height * ((width + 7) // 8), offset=at + 1)
    return np.unpackbits(rows.reshape(height, -1), axis=1)[:, :width]


def manifest(name):
    with open(path(name)) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]


def pdf_params(text):
    params = {}
    for word in text.split():
        key, value = word.split("=")
        params[key] = value == "true" if value in ("true", "false") else int(value)
    return dict(k=params.get("K", 0), columns=params.get("Columns", 1728), rows=params.get("Rows") or None,
                end_of_line=params.get("EndOfLine", False), encoded_byte_align=params.get("EncodedByteAlign", False),
                end_of_block=params.get("EndOfBlock", True), black_is_1=params.get("BlackIs1", False))


VARIANTS = [row for row in manifest("variants/manifest.tsv") if row[1] == "pdf"]
RAW = [row for row in manifest("manifest.tsv") if row[1] == "raw" and row[8] != "libtiff"]
# Pillow reads every page of these but the one of a compression no decoder knows.
TIFFS = sorted(({row[0] for row in manifest("manifest.tsv") if row[1] == "tiff"}
                | {os.path.relpath(p, DATA) for p in glob.glob(path("documents/*.tif"))})
               - {"documents/unreadable-page-2.tif"})


@pytest.mark.parametrize("row", VARIANTS, ids=[row[0] for row in VARIANTS])
def test_pdf_framed_streams_decode_exactly(row):
    params = pdf_params(row[2])
    expected = pbm("variants/" + row[5])
    image, report = rawfax.decode(read("variants/" + row[0]), **params)
    assert image.dtype == np.uint8 and image.shape == expected.shape
    assert np.array_equal(image, expected if params["black_is_1"] else 1 - expected)
    assert report.clean and report.rows == report.rows_clean == expected.shape[0]
    assert report.damage is None and report.first_damaged_row is None


@pytest.mark.parametrize("row", RAW, ids=[row[0] for row in RAW])
def test_raw_streams_of_the_corpus_decode_exactly(row):
    name, _, scheme, width, height, offset, _, lsb, expected_name = row[:9]
    k = {"g3": 0, "g3-2d": 4, "g4": -1}[scheme]
    data = memoryview(read(name))[int(offset):]
    image, report = rawfax.decode(data, columns=int(width), rows=int(height), k=k, lsb_first=lsb == "1",
                                  black_is_1=True)
    expected = pbm(expected_name)
    assert image.shape == expected.shape
    if report.clean:
        assert np.array_equal(image, expected)
    else:  # the truncated streams: the rows before the damage are the page's
        first = report.first_damaged_row
        assert np.array_equal(image[:first], expected[:first])
        assert report.rows_clean <= first < report.rows


def pillow_pages(name):
    with Image.open(path(name)) as picture:
        for index in range(getattr(picture, "n_frames", 1)):
            picture.seek(index)
            yield picture.mode, np.asarray(picture.convert("1")), picture.info.get("dpi")


@pytest.mark.parametrize("name", TIFFS)
def test_tiff_pages_match_pillow(name):
    pages = list(rawfax.open(path(name)))
    oracle = list(pillow_pages(name))
    assert len(pages) == len(oracle)
    for page, (mode, pixels, dpi) in zip(pages, oracle):
        if page.scheme is None:
            with pytest.raises(rawfax.Error, match="not fax-coded"):
                page.image
            continue
        # Pillow's mode "1": True white; rawfax's default: 1 white.
        assert np.array_equal(page.image.astype(bool), pixels), f"page {page.index}"
        if dpi is not None and page.dpi is not None:
            assert page.dpi == pytest.approx(dpi, rel=1e-3)
        picture = page.to_pil()
        assert picture.mode == "1" and picture.size == (page.width, page.height)
        assert np.array_equal(np.asarray(picture), pixels)


def test_open_reads_resolution_and_bytes_alike():
    pages = list(rawfax.open(path("documents/gs-g4.tif")))
    assert len(pages) == 3
    assert [p.scheme for p in pages] == ["g4"] * 3
    assert pages[0].dpi == pytest.approx((204, 196), rel=1e-3)
    from_bytes = list(rawfax.open(read("documents/gs-g4.tif")))
    assert all(np.array_equal(a.image, b.image) for a, b in zip(pages, from_bytes))
    assert list(rawfax.open(path("documents/unit-none.tif")))[0].dpi is None
    with pytest.raises(rawfax.Error, match="not a TIFF"):
        list(rawfax.open(path("gopher/bw-gopher.pbm")))


def test_pages_that_are_not_fax_coded_say_so():
    pages = list(rawfax.open(path("documents/unreadable-page-2.tif")))
    assert [p.scheme for p in pages] == ["g3", None, "g3"] and pages[1].compression == 65000
    with pytest.raises(rawfax.Error, match="page 2 is not fax-coded"):
        pages[1].image
    assert pages[2].image.shape == (400, 1728)


def random_page(seed, height=37, width=203):
    generator = np.random.default_rng(seed)
    # Runs rather than noise: rows copied from above with a few changes.
    page = np.zeros((height, width), dtype=np.uint8)
    page[0] = generator.random(width) < 0.3
    for y in range(1, height):
        page[y] = page[y - 1]
        flips = generator.integers(0, width, 6)
        page[y, flips] ^= 1
    return page


CODINGS = [dict(scheme="g4"), dict(scheme="g4", encoded_byte_align=True), dict(scheme="g4", end_of_block=False),
           dict(scheme="g3"), dict(scheme="g3", lsb_first=True, end_of_block=False), dict(scheme="g3-2d"),
           dict(scheme="g3-2d", k=2), dict(k=7, lsb_first=True), dict(k=-1, black_is_1=True)]


@pytest.mark.parametrize("coding", CODINGS, ids=[str(c) for c in CODINGS])
@pytest.mark.parametrize("given_rows", [True, False])
def test_round_trips(coding, given_rows):
    page = random_page(len(str(coding)))
    coded = rawfax.encode(page, **coding)
    assert isinstance(coded, bytes)
    k = coding.get("k", {"g4": -1, "g3": 0, "g3-2d": 4}.get(coding.get("scheme")))
    options = {key: coding[key] for key in ("lsb_first", "black_is_1", "end_of_block", "encoded_byte_align")
               if key in coding}
    image, report = rawfax.decode(coded, columns=page.shape[1], rows=page.shape[0] if given_rows else None, k=k,
                                  **options)
    assert np.array_equal(image, page)
    assert report.clean and report.rows == page.shape[0]
    if not given_rows:
        assert report.end_code_found == coding.get("end_of_block", True)


def tiff_around(coded, width, height, compression, t4=None, fill_order=1):
    """A one-strip TIFF holding coded bytes, for libtiff to decode."""
    tags = [(256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, compression), (262, 3, 0),
            (266, 3, fill_order), (273, 4, 0), (277, 3, 1), (278, 4, height), (279, 4, len(coded))]
    if t4 is not None:
        tags.append((292, 4, t4))
    tags.sort()
    ifd_at = 8 + len(coded) + (len(coded) & 1)
    out = io.BytesIO()
    out.write(b"II*\x00" + struct.pack("<I", ifd_at) + coded + b"\x00" * (len(coded) & 1))
    out.write(struct.pack("<H", len(tags)))
    for tag, kind, value in tags:
        if tag == 273:
            value = 8
        out.write(struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3
                                                        else struct.pack("<I", value)))
    out.write(struct.pack("<I", 0))
    return out.getvalue()


@pytest.mark.parametrize("scheme,compression,t4", [("g4", 4, None), ("g3", 3, 4), ("g3-2d", 3, 5)])
@pytest.mark.parametrize("lsb_first", [False, True])
def test_libtiff_decodes_what_the_module_codes(scheme, compression, t4, lsb_first):
    page = random_page(7, height=64, width=1728)
    coded = rawfax.encode(page, scheme=scheme, lsb_first=lsb_first)
    tiff = tiff_around(coded, page.shape[1], page.shape[0], compression, t4, 2 if lsb_first else 1)
    with Image.open(io.BytesIO(tiff)) as picture:
        decoded = np.asarray(picture.convert("1"))
    # Pillow's True is white, as the module's default 1 is.
    assert np.array_equal(decoded, page.astype(bool))


def test_buffers_are_taken_as_they_are():
    data = read("gopher/bw-gopher.ccitt_group4")
    expected = pbm("gopher/bw-gopher.pbm")
    array = np.frombuffer(data, dtype=np.uint8)
    with open(path("gopher/bw-gopher.ccitt_group4"), "rb") as f, \
            mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        for source in (data, bytearray(data), memoryview(data), array, mapped):
            image, _ = rawfax.decode(source, columns=153, k=-1, black_is_1=True)
            assert np.array_equal(image, expected), type(source)
    # A strided array view is coded as it is seen.
    wide = np.zeros((55, 400), dtype=np.uint8)
    wide[:, ::2][:, :153] = expected
    assert rawfax.encode(wide[:, ::2][:, :153], black_is_1=True) == rawfax.encode(expected, black_is_1=True)
    assert rawfax.encode(expected.astype(bool)) == rawfax.encode(expected)
    assert rawfax.encode(expected.astype(np.int64) * 7) == rawfax.encode(expected)


def test_damage_is_reported_or_raised():
    data = read("gopher/bw-gopher.ccitt_group4")[:100]
    image, report = rawfax.decode(data, columns=153, rows=55, k=-1, black_is_1=True)
    assert image.shape == (55, 153)
    assert not report.clean
    assert 0 < report.rows_clean == report.first_damaged_row < 55
    assert report.damaged_rows == 55 - report.rows_clean
    assert report.damage == rawfax.result_text(report.damage_code) and report.damage_code < 0
    assert "rows_clean=" in repr(report)
    expected = pbm("gopher/bw-gopher.pbm")
    assert np.array_equal(image[:report.rows_clean], expected[:report.rows_clean])
    assert not image[report.rows_clean + 1:].any()  # left white

    with pytest.raises(rawfax.Error) as raised:
        rawfax.decode(data, columns=153, rows=55, k=-1, strict=True)
    assert raised.value.code < 0
    assert raised.value.report.first_damaged_row == report.first_damaged_row
    assert f"row {report.first_damaged_row}" in str(raised.value)


def test_errors_carry_the_library_message():
    with pytest.raises(rawfax.Error) as raised:
        rawfax.decode(b"\xff" * 8, columns=153)
    assert str(raised.value) == rawfax.result_text(raised.value.code)
    assert "no row could be decoded" in str(raised.value)
    for bad, kind in [(dict(columns=0), ValueError), (dict(columns=-3), ValueError), (dict(rows=-1), ValueError),
                      (dict(columns="wide"), TypeError), (dict(k=1.5), TypeError)]:
        with pytest.raises(kind):
            rawfax.decode(b"\x00", **bad)
    with pytest.raises(TypeError):
        rawfax.decode("text")
    with pytest.raises(ValueError, match="2-D"):
        rawfax.encode(np.zeros(10, dtype=np.uint8))
    with pytest.raises(ValueError, match="unknown scheme"):
        rawfax.encode(np.zeros((2, 2), dtype=np.uint8), scheme="jbig2")
    with pytest.raises(ValueError):
        rawfax.encode(np.zeros((2, 2), dtype=np.uint8), scheme="g4", k=4)
    with pytest.raises(ValueError, match="width"):
        rawfax.encode(np.zeros((2, 0), dtype=np.uint8))


def test_to_pil_keeps_pixels_and_dpi():
    page = random_page(3)
    picture = rawfax.to_pil(page, dpi=(204, 98))
    assert picture.mode == "1" and picture.size == (page.shape[1], page.shape[0])
    assert picture.info["dpi"] == (204.0, 98.0)
    assert np.array_equal(np.asarray(picture), page.astype(bool))
    assert np.array_equal(np.asarray(rawfax.to_pil(page, black_is_1=True)), ~page.astype(bool))
    saved = io.BytesIO()
    picture.save(saved, "PNG", dpi=picture.info["dpi"])  # Pillow writes what save is given
    with Image.open(io.BytesIO(saved.getvalue())) as back:
        assert back.info["dpi"] == pytest.approx((204, 98), abs=0.5)


def test_threads_decode_at_once():
    data = read("documents/gs-g4.tif")
    pages = [p.image for p in rawfax.open(data)]
    faults = []

    def work():
        for _ in range(5):
            for page, again in zip(pages, rawfax.open(data)):
                if not np.array_equal(page, again.image):
                    faults.append(again.index)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not faults
