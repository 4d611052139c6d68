#!/usr/bin/env bash
# The real program's two local servers: under Xvfb, in a network namespace of its own (only
# its loopback is up, so the fixed ports are private to it) and with temporary user folders,
# the LAN server answers on 9527 and the WebSocket server on 9528 while the window is open.
# None of the program's sockets or files is open in any of its child processes (the web
# view's WebKitWebProcess and WebKitNetworkProcess). After a kill -9, with the old children
# held stopped (a child that lingers), a new start gets both ports back and still closes
# with status 0.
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

# Sets lan and ws to the first answers of the two servers (000: none), polling up to ~10 s.
wait_for_ports() {
  lan=000
  ws=000
  for _ in $(seq 1 200); do
    [[ $lan == 000 ]] && lan=$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 \
      http://127.0.0.1:9527/sync/pull-pending/smoke)
    [[ $ws == 000 || $ws == "" ]] && ws=$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 \
      -H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' \
      -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' http://127.0.0.1:9528/)
    [[ $lan != 000 && $ws != 000 && $ws != "" ]] && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
}

descendants() {  # every process below $1
  local kids
  kids=$(pgrep -P "$1")
  for k in $kids; do
    echo "$k"
    descendants "$k"
  done
}

# The program's sockets and files (descriptors above 2; not the shared memory the web view
# passes between its processes), as device:inode.
own_objects() {
  for fd in /proc/$1/fd/*; do
    n=${fd##*/}
    ((n > 2)) || continue
    target=$(readlink "$fd") || continue
    case $target in
      socket:* | /*) [[ $target == /memfd:* || $target == /dev/* ]] && continue ;;
      *) continue ;;
    esac
    stat -L -c '%d:%i' "$fd" 2>/dev/null
  done | sort -u
}

"$BIN" >"$TMPD/out1" 2>"$TMPD/err1" &
first=$!
wait_for_ports "$first"
echo "first lan=$lan ws=$ws" >"$TMPD/result"

# The web view's children, once both have started.
children=""
for _ in $(seq 1 200); do
  children=$(descendants "$first")
  names=$(for c in $children; do cat /proc/$c/comm 2>/dev/null; done | sort -u | tr '\n' ' ')
  [[ $names == *WebKitNetworkPr* && $names == *WebKitWebProces* ]] && break
  sleep 0.05
done
sleep 1  # the page has connected to both servers by now
echo "children: $names" >>"$TMPD/result"
own_objects "$first" >"$TMPD/own"
leaks=0
for c in $children; do
  for fd in /proc/$c/fd/*; do
    n=${fd##*/}
    ((n > 2)) || continue
    id=$(stat -L -c '%d:%i' "$fd" 2>/dev/null) || continue
    if grep -qx "$id" "$TMPD/own"; then
      leaks=$((leaks + 1))
      echo "leak: $(cat /proc/$c/comm) fd $n -> $(readlink "$fd")" >>"$TMPD/result"
    fi
  done
done
echo "leaks=$leaks checked=$(wc -l <"$TMPD/own")" >>"$TMPD/result"

# Killed outright, its children held where they are: the next start must not depend on them.
kill -STOP $children 2>/dev/null
kill -9 "$first"
wait "$first" 2>/dev/null
PENLARK_SMOKE=1 "$BIN" >"$TMPD/out" 2>"$TMPD/err" &
second=$!
wait_for_ports "$second"
echo "second lan=$lan ws=$ws" >>"$TMPD/result"
wait "$second"
status=$?
echo "status=$status" >>"$TMPD/result"
kill -9 $children 2>/dev/null
for _ in $(seq 1 50); do  # gone before their folders are removed
  alive=0
  for c in $children; do kill -0 "$c" 2>/dev/null && alive=1; done
  ((alive)) || break
  sleep 0.1
done
EOF

env -i PATH="$PATH" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" BIN="$BIN" \
  TMPD="$tmp" timeout -k 5 180 xvfb-run -a -s "-screen 0 1600x1000x24" "${netns[@]}" \
  bash "$tmp/inside.sh"

result=$(cat "$tmp/result" 2>/dev/null)
echo "$result" | sed 's/^/[lan] /'
pass=0
fail=0
check() {  # name, pattern
  if [[ $result =~ $2 ]]; then
    pass=$((pass + 1)); echo "[lan] ok   $1"
  else
    fail=$((fail + 1)); echo "[lan] FAIL $1"
  fi
}
check "LAN server answers on 9527" 'first lan=200'
check "WebSocket server answers on 9528" 'first lan=200 ws=101'
check "the web view's children are there" 'children: .*WebKitNetworkPr.*WebKitWebProces'
check "no descriptor of the program is open in a child" 'leaks=0 checked=[1-9]'
check "after kill -9, with the old children stopped, both ports answer again" \
  'second lan=200 ws=101'
check "process ended with status 0" 'status=0'
if ((fail)); then
  for run in 1 ""; do
    echo "--- stdout$run (last 40 lines)"; tail -40 "$tmp/out$run"
    echo "--- stderr$run (last 40 lines)"; tail -40 "$tmp/err$run"
  done
fi
echo "lan: $pass passed, $fail failed"
((fail == 0))
