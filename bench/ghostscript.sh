#!/usr/bin/env bash
# MH without EOLs (PDF's CCITTFaxDecode defaults, K = 0) on the noise page:
# our Q_LoadRawFaxEx (rawfax_bench's decode-noeol case) against
# Ghostscript's CCITTFaxDecode filter, each timed in its own process over
# repeated decodes of the stream held in memory (Ghostscript's usertime, our
# thread CPU time), interleaved, pinned to one CPU. Ghostscript's rows are
# checked against the page first.
# Usage: bench/ghostscript.sh [build/bench/rawfax_bench] [cpu] [rounds]
# (OURS_ARGS=--byte-wise: ours without the fast path)
set -euo pipefail
bench=$(realpath "${1:-build/bench/rawfax_bench}")
cpu=${2:-2}
rounds=${3:-5}
case=decode-noeol/MH/noise/msb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bench" --once=$case --coded > noise.g3
"$bench" --once=$case --page > noise.pbm
read -r width height < <(sed -n 2p noise.pbm)
bytes=$(( (width + 7) / 8 * height ))
cat > decode.ps <<PS
/data (noise.g3) (r) file dup bytesavailable string readstring pop def
/page $bytes string def
/once { data << /K 0 /Columns $width /Rows $height /BlackIs1 true /EndOfBlock false >> /CCITTFaxDecode filter
        dup page readstring pop length $bytes ne { (short page) = quit } if closefile } def
once
(rows.raw) (w) file dup page writestring closefile
/t0 usertime def
20 { once } repeat
usertime t0 sub 20 div =
PS
gs -q -dNOSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage decode.ps > /dev/null
tail -c "$bytes" noise.pbm | cmp - rows.raw
echo "Ghostscript's rows are the page"
ours=() theirs=()
for ((r = 0; r < rounds; ++r)); do
  o=$(taskset -c "$cpu" "$bench" --filter=$case --rounds=3 --no-memory ${OURS_ARGS:-} | awk -v c=$case '$1 == c {print $2}')
  t=$(taskset -c "$cpu" gs -q -dNOSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage decode.ps)
  ours+=("$o") theirs+=("$t")
done
python3 - "${ours[*]}" "${theirs[*]}" <<'PY'
import statistics, sys
ours = [float(v) for v in sys.argv[1].split()]
gs = [float(v) for v in sys.argv[2].split()]
ratios = [o / t for o, t in zip(ours, gs)]
print(f"ours {statistics.median(ours):.3f} ms, Ghostscript {statistics.median(gs):.3f} ms, "
      f"ratio {statistics.median(ratios):.3f} (median of {len(ratios)} rounds)")
PY
