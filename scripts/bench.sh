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
# The writing screen's chapter (10k / 200k / 1.4M characters, plain and HTML) beside a bare box,
# in Chromium; bench_window_writing measures the same in the real window.
if [[ -d ui/node_modules && -x $BUILD/penlark_e2e_server ]]; then
  echo "== ui/bench/writing.js"
  node ui/bench/writing.js "$BUILD/penlark_e2e_server"
else
  echo "== ui/bench/writing.js skipped (needs ui/node_modules and $BUILD/penlark_e2e_server)"
fi
# A long chapter's keys and open in Chromium and in the real window, beside a bare editable box.
if [[ -d ui/node_modules && -x $BUILD/penlark_e2e_server && -x $BUILD/penlark ]]; then
  echo "== ui/bench/lines.js"
  node ui/bench/lines.js "$BUILD/penlark_e2e_server" "$BUILD/penlark"
else
  echo "== ui/bench/lines.js skipped (needs ui/node_modules, $BUILD/penlark_e2e_server and $BUILD/penlark)"
fi
# The story bible of a long novel (the scale book of penlark_scale_book): every story-bible screen
# and list, and the relationship graph's zoom, pan and drag, in Chromium and in the real window.
if [[ -d ui/node_modules && -x $BUILD/penlark_e2e_server && -x $BUILD/penlark && -x $BUILD/penlark_scale_book ]]; then
  echo "== ui/bench/bible.js"
  node ui/bench/bible.js "$BUILD/penlark_e2e_server" "$BUILD/penlark" "$BUILD/penlark_scale_book"
else
  echo "== ui/bench/bible.js skipped (needs ui/node_modules, $BUILD/penlark_e2e_server, $BUILD/penlark and $BUILD/penlark_scale_book)"
fi
# The chapter editor beside the plain editor: a long randomized campaign at the real sizes of a
# chapter's parts, over long chapters (the unit suite runs a short one at small sizes). Its
# editors of chapters of thousands of lines hold some 3 GB of the test page's nodes at once,
# near the engine's own heap limit: it gets room.
if [[ -d ui/node_modules ]]; then
  echo "== ui/tests/chapterProperty.test.js (long campaign)"
  (cd ui && NODE_OPTIONS=--max-old-space-size=8192 PENLARK_PROPERTY_REAL=1 PENLARK_PROPERTY_RUNS=${PENLARK_PROPERTY_RUNS:-400} PENLARK_PROPERTY_STEPS=40 \
    PENLARK_PROPERTY_SIZE=600 npx --no-install vitest run tests/chapterProperty.test.js)
fi
