#!/usr/bin/env python3
"""How much of a damaged fax page each decoder loses.

The eight CCITT test documents (Debian's jbigkit-testdata, as JBIG, turned
into PBM by jbgtopbm) are coded as raw MH, MR and MMR streams by the tool,
then each stream is damaged at ten places, one case at a time: a byte
flipped (XOR 0xFF), a burst of 16 bytes of noise, and a cut. Every damaged
stream is decoded by rawfax (`rawfax decode`), libtiff (fax2tiff, then
tifftopnm), Ghostscript (CCITTFaxDecode, from a small PostScript program)
and, for MH, netpbm (g3topbm), and the rows of what each gives back are
compared with the source: a row differs when its pixels do, when it is
missing, or when it is one more than the page has. rawfax also writes its
row map; a differing row that it maps clean is a row wrongly reported clean,
and a row equal to the source that it maps otherwise is a good row marked
damaged (the price of never calling a wrong row clean).

Usage: bench/damage.py [build/rawfax] [--jobs N] [--documents DIR]
Prints, per scheme and damage kind, the median and worst differing rows of
each decoder, the rows rawfax reported clean wrongly and the good rows it
marked damaged. --cases FILE writes each case's counts, one JSON record a
line.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

WIDTH = 1728
SCHEMES = [("MH", "g3", ".g3"), ("MR", "g3-2d", ".fax"), ("MMR", "g4", ".g4")]
KINDS = ["flip", "burst", "cut"]
POSITIONS = 10
DECODERS = ["rawfax", "libtiff", "ghostscript", "netpbm"]


def pbm_rows(path):
    """The rows of a P4 PBM, or [] when there is none."""
    try:
        data = open(path, "rb").read()
    except OSError:
        return []
    m = re.match(rb"P4\s+(\d+)\s+(\d+)\s", data)
    if m is None:
        return []
    width, height = int(m.group(1)), int(m.group(2))
    body = data[m.end():]
    n = (width + 7) // 8
    return [body[i * n:(i + 1) * n] for i in range(min(height, len(body) // n))]


def differing(source, got):
    """Indexes of the rows of `got` that differ from `source`, then the count of all."""
    bad = [y for y in range(min(len(source), len(got))) if source[y] != got[y]]
    extra = list(range(len(source), len(got)))
    missing = max(0, len(source) - len(got))
    return bad + extra, len(bad) + len(extra) + missing


def damage(data, kind, index):
    at = len(data) * (2 * index + 1) // (2 * POSITIONS)
    out = bytearray(data)
    if kind == "flip":
        out[at] ^= 0xFF
    elif kind == "burst":
        noise = random.Random(at)
        for i in range(at, min(at + 16, len(out))):
            out[i] = noise.randrange(256)
    else:
        del out[at:]
    return bytes(out)


GS_PROGRAM = """
/dec (%(input)s) (r) file << /K %(k)d /Columns %(width)d /EndOfLine %(eol)s /BlackIs1 true >> /CCITTFaxDecode filter def
/out (%(output)s) (w) file def
/buf %(bytes)d string def
{ { dec buf readstring { out exch writestring } { out exch writestring exit } ifelse } loop } stopped pop
out closefile
"""


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120, **kw)


def decode(decoder, scheme, stream, work):
    """The rows a decoder makes of `stream` (a path), and rawfax's row map."""
    name, fmt, _ = scheme
    out = os.path.join(work, decoder + ".pbm")
    if decoder == "rawfax":
        rowmap = os.path.join(work, "map.txt")
        run([TOOL, "decode", "--format", fmt, "--width", str(WIDTH), stream, out, "--row-map", rowmap])
        marks = open(rowmap).read().strip() if os.path.exists(rowmap) else ""
        return pbm_rows(out), marks
    if decoder == "libtiff":
        tif = os.path.join(work, "lt.tif")
        flag = {"MH": "-1", "MR": "-2", "MMR": "-4"}[name]
        run(["fax2tiff", "-M", flag, "-X", str(WIDTH), "-o", tif, stream])
        with open(out, "wb") as f:
            subprocess.run(["tifftopnm", tif], stdout=f, stderr=subprocess.DEVNULL, timeout=120)
        return pbm_rows(out), None
    if decoder == "ghostscript":
        raw = os.path.join(work, "gs.raw")
        ps = os.path.join(work, "dec.ps")
        k = {"MH": 0, "MR": 1, "MMR": -1}[name]
        with open(ps, "w") as f:
            f.write(GS_PROGRAM % {"input": stream, "output": raw, "k": k, "width": WIDTH,
                                  "eol": "false" if k < 0 else "true", "bytes": (WIDTH + 7) // 8})
        run(["gs", "-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE", "-dNODISPLAY", ps])
        data = open(raw, "rb").read() if os.path.exists(raw) else b""
        n = (WIDTH + 7) // 8
        return [data[i * n:(i + 1) * n] for i in range(len(data) // n)], None
    with open(out, "wb") as f:
        with open(stream, "rb") as i:
            subprocess.run(["g3topbm"], stdin=i, stdout=f, stderr=subprocess.DEVNULL, timeout=120)
    return pbm_rows(out), None


def one_case(args):
    doc, scheme, kind, index, coded, source_path = args
    source = pbm_rows(source_path)
    work = tempfile.mkdtemp(prefix="damage-")
    try:
        stream = os.path.join(work, "in" + scheme[2])
        with open(stream, "wb") as f:
            f.write(damage(open(coded, "rb").read(), kind, index))
        results = {}
        wrongly_clean = 0
        marked_good = (0, 0)
        detail = {}
        for decoder in DECODERS:
            if decoder == "netpbm" and scheme[0] != "MH":
                continue
            rows, marks = decode(decoder, scheme, stream, work)
            bad, count = differing(source, rows)
            results[decoder] = count
            if marks is not None:
                wrongly_clean = sum(1 for y in bad if y < len(marks) and marks[y] == ".")
                same = [y for y in range(min(len(source), len(rows), len(marks))) if source[y] == rows[y]]
                marked_good = (sum(1 for y in same if marks[y] != "."), sum(1 for y in same if marks[y] == "r"))
                detail = {"height": len(source), "rows": len(rows), "first_bad": bad[0] if bad else -1,
                          "first_marked": next((y for y, m in enumerate(marks) if m != "."), -1),
                          "clean_bad": [y for y in bad if y < len(marks) and marks[y] == "."][:5]}
        return doc, scheme[0], kind, index, results, wrongly_clean, marked_good, detail
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    global TOOL
    p = argparse.ArgumentParser()
    p.add_argument("tool", nargs="?", default="build/rawfax")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--documents", default="/usr/share/jbigkit-testdata")
    p.add_argument("--cases", help="writes every case's counts there, one JSON record a line")
    a = p.parse_args()
    TOOL = os.path.realpath(a.tool)
    for need in ["jbgtopbm", "fax2tiff", "tifftopnm", "gs", "g3topbm"]:
        if shutil.which(need) is None:
            sys.exit("damage.py: %s is missing (scripts/install-deps.sh bench installs it)" % need)
    work = tempfile.mkdtemp(prefix="damage-docs-")
    try:
        cases = []
        for n in range(1, 9):
            jbg = os.path.join(a.documents, "ccitt%d.jbg" % n)
            if not os.path.exists(jbg):
                sys.exit("damage.py: %s is missing (install jbigkit-testdata)" % jbg)
            pbm = os.path.join(work, "ccitt%d.pbm" % n)
            with open(pbm, "wb") as f:
                subprocess.run(["jbgtopbm", jbg], stdout=f, check=True)
            for scheme in SCHEMES:
                coded = os.path.join(work, "ccitt%d%s" % (n, scheme[2]))
                subprocess.run([TOOL, "convert", pbm, coded, "--format", scheme[1]], check=True)
                for kind in KINDS:
                    for index in range(POSITIONS):
                        cases.append(("ccitt%d" % n, scheme, kind, index, coded, pbm))
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            outcomes = list(pool.map(one_case, cases))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if a.cases:
        import json
        with open(a.cases, "w") as f:
            for o in outcomes:
                f.write(json.dumps({"doc": o[0], "scheme": o[1], "kind": o[2], "index": o[3], "rows": o[4],
                                    "wrongly_clean": o[5], "marked_good": o[6], "detail": o[7]}) + "\n")
    print("Rows differing from the source (median / worst of 80 cases: 8 documents x 10 places)")
    print("%-4s %-6s" % ("", "") + "".join("%16s" % d for d in DECODERS) + "%16s" % "rawfax lowest")
    total_wrong = 0
    total_marked = 0
    total_below = 0
    for scheme in SCHEMES:
        for kind in KINDS:
            picked = [o for o in outcomes if o[1] == scheme[0] and o[2] == kind]
            cells = ""
            for d in DECODERS:
                counts = [o[4][d] for o in picked if d in o[4]]
                cells += "%16s" % ("%g / %d" % (statistics.median(counts), max(counts)) if counts else "-")
            lowest = sum(1 for o in picked if all(o[4]["rawfax"] <= v for v in o[4].values()))
            cells += "%16s" % ("%d of %d" % (lowest, len(picked)))
            print("%-4s %-6s%s" % (scheme[0], kind, cells))
            total_wrong += sum(o[5] for o in picked)
            total_marked += sum(o[6][0] for o in picked)
            total_below += sum(o[6][1] for o in picked)
    print("Differing rows rawfax reported clean: %d" % total_wrong)
    print("Rows equal to the source that rawfax marked damaged: %d (%d of them decoded below damage, the rest "
          "blank or concealed)" % (total_marked, total_below))
    return 0


if __name__ == "__main__":
    sys.exit(main())
