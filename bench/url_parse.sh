#!/usr/bin/env bash
# URL parsing here against Node's URL on the same inputs (bench/url_inputs.txt): parse and
# serialise, as `new URL(s).href`. The two take five turns each, alternately, each turn the
# median of 7 rounds; per input the median turn of each side is printed with their ratio.
# Usage: bash bench/url_parse.sh [build/orrendal-tracel]  (the benchmark is in its bench/)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(dirname "${1:-$source_dir/build/orrendal-tracel}")
bench=$build_dir/bench/bench_url
[ -x "$bench" ] || { echo "url_parse: no $bench (build first)" >&2; exit 1; }
command -v node >/dev/null || { echo "url_parse: node is not installed" >&2; exit 1; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for turn in 1 2 3 4 5; do
  "$bench" --benchmark_filter='^BM_ParseHref/' --benchmark_repetitions=7 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.05 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | awk -v t="$turn" '$1 ~ /^BM_ParseHref\/.*_median$/ && $3 == "ns" {
      name = $1; sub(/^BM_ParseHref\//, "", name); sub(/_median$/, "", name); print "here", t, name, $2 }' >>"$results"
  node "$source_dir/bench/url_parse.mjs" | awk -v t="$turn" '{ print "node", t, $1, $2 }' >>"$results"
done

echo "URL parse and serialise, $(node --version) URL as the baseline, median of 5 alternating turns:"
awk '
  function median(a, n,   i, j, x) {
    for (i = 2; i <= n; ++i) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; --j) a[j + 1] = a[j]; a[j + 1] = x }
    return a[(n + 1) / 2]
  }
  { key = $3; if (!(key in seen)) { seen[key] = 1; order[++inputs] = key }
    if ($1 == "here") here[key, ++nh[key]] = $4; else node[key, ++nn[key]] = $4 }
  END {
    for (k = 1; k <= inputs; ++k) {
      key = order[k]; delete h; delete n
      for (i = 1; i <= nh[key]; ++i) h[i] = here[key, i]
      for (i = 1; i <= nn[key]; ++i) n[i] = node[key, i]
      if (!nh[key] || !nn[key]) { printf "  %-8s missing a side\n", key; continue }
      mh = median(h, nh[key]); mn = median(n, nn[key])
      printf "  %-8s here %8.1f ns   node %8.1f ns   ratio %.2f\n", key, mh, mn, mh / mn
    }
  }' "$results"
