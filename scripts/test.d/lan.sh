#!/usr/bin/env bash
# The real program's two local servers: under Xvfb, in a network namespace of its own (only
# its loopback is up, so the fixed ports are private to it) and with temporary user folders,
# the LAN server answers on 9527 and the WebSocket server on 9528 while the window is open,
# and the program still closes with status 0.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
BIN=$BUILD/penlark

if [[ ! -x $BIN ]]; then
  echo "[lan] $BIN is missing"
  exit 1
fi
netns=(unshare -n)
[[ $(id -u) -eq 0 ]] || netns=(unshare -rn)
if ! "${netns[@]}" true 2>/dev/null; then
  echo "[lan] no network namespace available; skipped (the fixed ports are not ours here)"
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/runtime" "$tmp/cache"
chmod 700 "$tmp/runtime"

cat >"$tmp/inside.sh" <<'EOF'
ip link set lo up
"$BIN" >"$TMPD/out" 2>"$TMPD/err" &
pid=$!
lan=000
ws=000
for _ in $(seq 1 200); do
  [[ $lan == 000 ]] && lan=$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 \
    http://127.0.0.1:9527/sync/pull-pending/smoke)
  [[ $ws == 000 || $ws == "" ]] && ws=$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 \
    -H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' \
    -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' http://127.0.0.1:9528/)
  [[ $lan != 000 && $ws != 000 && $ws != "" ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
wait "$pid"
status=$?
echo "lan=$lan ws=$ws status=$status" >"$TMPD/result"
EOF

env -i PATH="$PATH" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" PENLARK_SMOKE=1 BIN="$BIN" \
  TMPD="$tmp" timeout -k 5 120 xvfb-run -a -s "-screen 0 1600x1000x24" "${netns[@]}" \
  bash "$tmp/inside.sh"

result=$(cat "$tmp/result" 2>/dev/null)
echo "[lan] $result"
pass=0
fail=0
check() {  # name, pattern
  if [[ $result =~ $2 ]]; then
    pass=$((pass + 1)); echo "[lan] ok   $1"
  else
    fail=$((fail + 1)); echo "[lan] FAIL $1"
  fi
}
check "LAN server answers on 9527" 'lan=200'
check "WebSocket server answers on 9528" 'ws=101'
check "process ended with status 0" 'status=0'
if ((fail)); then
  echo "--- stdout (last 40 lines)"; tail -40 "$tmp/out"; echo "--- stderr (last 40 lines)"; tail -40 "$tmp/err"
fi
echo "lan: $pass passed, $fail failed"
((fail == 0))
