#!/usr/bin/env python3
"""Writes demo/fax-document.tif, the demo's sample: Pillow's three-page fax
test file (tests/data/pillow/total-pages-zero.tif) as it is, under a plain
name. It comes under Pillow's licence (demo/LICENSE)."""
from pathlib import Path

here = Path(__file__).resolve().parent
source = here.parent / "tests/data/pillow/total-pages-zero.tif"
(here / "fax-document.tif").write_bytes(source.read_bytes())
