#!/usr/bin/env bash
# Decodes a bundled real fax stream with the rawfax tool and reports what it took.
set -euo pipefail
tool=${1:-build/rawfax}
here=$(cd "$(dirname "$0")/.." && pwd)
in="$here/tests/data/gopher/bw-gopher.ccitt_group3"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

start=$(date +%s%N)
"$tool" decode --format g3 --width 153 --height 55 "$in" "$out/gopher.pbm"
end=$(date +%s%N)

echo "decoded $(basename "$in") (MH, 153x55): $(stat -c %s "$in") bytes -> $(stat -c %s "$out/gopher.pbm") bytes of PBM in $(( (end - start) / 1000000 )) ms"
if cmp -s "$out/gopher.pbm" "$here/tests/data/gopher/bw-gopher.pbm"; then
  echo "the decoded image matches the reference bitmap"
else
  echo "the decoded image differs from the reference bitmap" >&2
  exit 1
fi
