#!/usr/bin/env bash
# `pip install` of the Python package as on a machine with no network:
# no index, no build isolation (Debian's setuptools, numpy and pybind11's
# headers), the library built from the source tree by the package's own
# build. The folder is copied first, so that the build leaves nothing in
# the source tree; then the installed module is imported and used.
set -euo pipefail
python=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -RL "$source/python" "$work/python"
rm -rf "$work/python/build" "$work/python"/*.egg-info
RAWFAX_SOURCE_DIR="$source" "$python" -m pip install --quiet --root-user-action=ignore --no-index --no-build-isolation --no-deps \
  --target "$work/site" "$work/python"
cd "$work"
PYTHONPATH="$work/site" "$python" - "$source/tests/data" <<'PY'
import sys, rawfax
data = open(sys.argv[1] + "/gopher/bw-gopher.ccitt_group4", "rb").read()
image, report = rawfax.decode(data, columns=153, k=-1, black_is_1=True)
assert image.shape == (55, 153) and report.rows_clean == 55, (image.shape, report)
assert rawfax.__file__.startswith(sys.path[0]) or "site" in rawfax.__file__, rawfax.__file__
print("pip install: ok,", rawfax.__file__, report)
PY
