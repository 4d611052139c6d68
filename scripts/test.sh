#!/usr/bin/env bash
# Every test suite: the C++ suites under CTest, then the interface's own (when present).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
status=0
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 600 || status=1
for extra in scripts/test.d/*.sh; do
  [[ -e $extra ]] || continue
  echo "[test] $extra"
  bash "$extra" "$BUILD" || status=1
done
exit $status
