#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for SECONDS each, all at once,
# JOBS workers per target, each target in its own folder under fuzz-out/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
pids=()
targets="load_raw load_tiled round_trip count_rows encode_diff load_framed fast_decode"
# The PDF reader's target is built where qpdf is installed.
[ -x "$root/$build/fuzz/fuzz_pdf_reader" ] && targets="$targets pdf_reader"
for t in $targets; do
  out="$root/fuzz-out/$t"
  mkdir -p "$out/corpus" "$out/crashes"
  (cd "$out" && "$root/$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/crashes/" -print_final_stats=1 -jobs="$jobs" -workers="$jobs" \
      "$out/corpus" "$root/fuzz/seeds/$t" "$root/tests/data/crashes/$t" > "$out/run.log" 2>&1) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in $targets; do
  echo "== $t: $(ls "$root/fuzz-out/$t/corpus" | wc -l) corpus files, $(ls "$root/fuzz-out/$t/crashes" | wc -l) crashes"
  grep -hE 'stat::number_of_executed_units|cov:' "$root/fuzz-out/$t"/*.log 2>/dev/null | tail -2 || true
done
exit $status
