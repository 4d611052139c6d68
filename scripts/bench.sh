#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
for b in "$BUILD"/bench_*; do
  [[ -x $b ]] || continue
  echo "== $b"
  "$b" --benchmark_counters_tabular=true
done
