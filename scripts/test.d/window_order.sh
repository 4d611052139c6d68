#!/usr/bin/env bash
# A writer's click comes before the keys typed after it, in the real window (WebKitGTK) with the
# machine and the page kept busy: under Xvfb, in a network namespace of its own and with
# temporary user folders, the window and four processes spinning for the whole run share two
# processor cores, and the window's benchmark hook runs window_order_page.js. In a new chapter
# the window itself makes, on its own clock: a click on the title, its keys a fast typist's
# 60 ms apart, a click into the empty text, half a second, the text's first keys; the page is
# busy for 0.9 s from the moment the title holds its keys. Five times with input the X server
# makes (the pointer moving before it presses), five with input put in the window's own event
# queue; each chapter saved and read back through the handler.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
BIN=$BUILD/penlark
TRIES=10
if [[ ! -x $BIN ]]; then
  echo "[window-order] $BIN is missing"
  echo "0 passed, 1 failed"
  exit 1
fi

tmp=$(mktemp -d)
spinners=()
stop_spinners() {
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null; done
  wait "${spinners[@]}" 2>/dev/null
  spinners=()
}
trap 'stop_spinners; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/runtime" "$tmp/cache"
chmod 700 "$tmp/runtime"
{
  echo "const ORDER = { tries: $TRIES, keyGapMs: 60, waitMs: 500, busyMs: 900 }"
  cat scripts/test.d/window_order_page.js
} >"$tmp/page.js"

# The first two cores this script may run on: the window's, and the spinners'.
cores=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  while IFS=- read -r from to; do seq "$from" "${to:-$from}"; done | head -2 | paste -sd,)
# Each spinner ends by itself after the window's own limit, should this script be killed.
for _ in 1 2 3 4; do
  taskset -c "$cores" timeout 320 sh -c 'while :; do :; done' &
  spinners+=($!)
done

netns=(unshare -n)
[[ $(id -u) -eq 0 ]] || netns=(unshare -rn)
"${netns[@]}" true 2>/dev/null || netns=()
inside=("$BIN")
((${#netns[@]})) && inside=("${netns[@]}" sh -c 'ip link set lo up && exec "$0"' "$BIN")
taskset -c "$cores" env -i PATH="$PATH" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" \
  XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" \
  PENLARK_BENCH="$tmp/page.js" timeout -k 5 300 xvfb-run -a -s "-screen 0 1600x1000x24" \
  "${inside[@]}" >"$tmp/out" 2>"$tmp/err"
stop_spinners

answer=$(grep -m1 '^\[bench\] ' "$tmp/out" | cut -c9-)
if ! node -e '
  const { tries } = JSON.parse(process.argv[1])
  let failed = 0
  tries.forEach((t, i) => {
    // The first words of the text are in the text and none in the title (a key typed before
    // a click that the page meets after it is another matter, not checked here).
    const ok = t.saved.content.endsWith("江风</p>") && !t.saved.title.includes("江")
    if (!ok) failed += 1
    const way = t.server ? "the X server" : "the window queue"
    console.log(`[window-order] ${ok ? "ok  " : "FAIL"} try ${i + 1}, input from ${way}, machine and page busy: title ${JSON.stringify(t.saved.title)}, text ${JSON.stringify(t.saved.content)}; the page met: ${t.order}`)
  })
  if (tries.length !== Number(process.argv[2])) failed += 1
  console.log(`window-order: ${tries.length - failed} passed, ${failed} failed`)
  process.exit(failed ? 1 : 0)
' "$answer" "$TRIES" 2>/dev/null; then
  if ! node -e 'JSON.parse(process.argv[1]).tries.length' "$answer" 2>/dev/null; then
    echo "[window-order] FAIL the page answered: ${answer:-nothing}"
    echo "--- stdout"; tail -20 "$tmp/out"; echo "--- stderr"; tail -20 "$tmp/err"
    echo "window-order: 0 passed, 1 failed"
  fi
  exit 1
fi
