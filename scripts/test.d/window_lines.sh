#!/usr/bin/env bash
# The chapter editor's caret over a paragraph of lines in the real window (WebKitGTK): under
# Xvfb, in a network namespace of its own and with temporary user folders, the window's
# benchmark hook runs window_lines_page.js, which presses real keys in the editor and in a bare
# editable copy of the same text and compares where each row of keys lands (over one paragraph
# of lines, then across the blocks of a chapter with two), then selects a chapter of many
# paragraphs to its end and copies it, clicks and types into a long chapter still coming in,
# and composes through the hook's input method where a writer composes in lines, checking each
# chapter saved.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
BIN=$BUILD/penlark
if [[ ! -x $BIN ]]; then
  echo "[window-lines] $BIN is missing"
  echo "0 passed, 1 failed"
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/runtime" "$tmp/cache"
chmod 700 "$tmp/runtime"
cat ui/e2e/support/caretPlaces.js scripts/test.d/window_lines_page.js >"$tmp/page.js"

# The program's own servers take fixed ports: a network namespace keeps them from another run's.
netns=(unshare -n)
[[ $(id -u) -eq 0 ]] || netns=(unshare -rn)
"${netns[@]}" true 2>/dev/null || netns=()
inside=("$BIN")
((${#netns[@]})) && inside=("${netns[@]}" sh -c 'ip link set lo up && exec "$0"' "$BIN")
env -i PATH="$PATH" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" PENLARK_BENCH="$tmp/page.js" \
  timeout -k 5 300 xvfb-run -a -s "-screen 0 1600x1000x24" "${inside[@]}" >"$tmp/out" 2>"$tmp/err"

answer=$(grep -m1 '^\[bench\] ' "$tmp/out" | cut -c9-)
if ! node -e '
  const { checks } = JSON.parse(process.argv[1])
  let failed = 0
  for (const c of checks) {
    if (!c.ok) failed += 1
    console.log(`[window-lines] ${c.ok ? "ok  " : "FAIL"} ${c.name}: ours ${JSON.stringify(c.ours)}, plain ${JSON.stringify(c.bare)}`)
  }
  console.log(`window-lines: ${checks.length - failed} passed, ${failed} failed`)
  process.exit(failed ? 1 : 0)
' "$answer" 2>/dev/null; then
  [[ -n $answer ]] || { echo "--- stdout"; tail -20 "$tmp/out"; echo "--- stderr"; tail -20 "$tmp/err"; echo "window-lines: 0 passed, 1 failed"; }
  exit 1
fi
