#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
for b in "$BUILD"/bench_*; do
  [[ -x $b ]] || continue
  echo "== $b"
  "$b" --benchmark_counters_tabular=true
done
# The interface's three big moments, in Chromium against the real command handler.
if [[ -d ui/node_modules && -x $BUILD/penlark_e2e_server ]]; then
  echo "== ui/bench/screens.js"
  node ui/bench/screens.js "$BUILD/penlark_e2e_server"
else
  echo "== ui/bench/screens.js skipped (needs ui/node_modules and $BUILD/penlark_e2e_server)"
fi
