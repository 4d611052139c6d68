#!/usr/bin/env bash
# The trickle flood of ui/bench/lanTrickleFlood.js against the end-to-end server, in two
# network namespaces made here and joined by a veth pair: the desktop (10.211.0.1) and the LAN
# of its strangers and phones (650 stranger addresses and five phones' in 10.211.0.0/16).
# Nothing outside the two namespaces is reached; both are removed at the end. Needs root.
#
#   scripts/lan_trickle_flood.sh [path/to/penlark_e2e_server]     (MODE=slowpush for the push)
set -uo pipefail
cd "$(dirname "$0")/.."
SERVER_BIN=$(realpath "${1:-build/penlark_e2e_server}")
MODE=${MODE:-flood}
if [[ $(id -u) -ne 0 ]] || ! command -v ip >/dev/null; then
  echo "[flood] needs root and ip(8) for its two network namespaces"
  exit 1
fi
tag=$$
desk=pldesk$tag
lan=pllan$tag
tmp=$(mktemp -d)
cleanup() {
  if [[ -n ${server:-} ]]; then
    kill "$server" 2>/dev/null
    sleep 1
    kill -9 "$server" 2>/dev/null
  fi
  ip netns del "$desk" 2>/dev/null
  ip netns del "$lan" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
ip netns add "$desk" && ip netns add "$lan" || exit 1
ip link add plrig0 netns "$desk" type veth peer name plrig1 netns "$lan" || exit 1
ip -n "$desk" link set lo up
ip -n "$lan" link set lo up
ip -n "$desk" addr add 10.211.0.1/16 dev plrig0
ip -n "$desk" link set plrig0 up
ip -n "$desk" route add default dev plrig0
ip -n "$lan" link set plrig1 up
{
  for i in $(seq 0 649); do echo "addr add 10.211.$((1 + i / 250)).$((1 + i % 250))/16 dev plrig1"; done
  for i in 1 10 11 12 13; do echo "addr add 10.211.9.$i/16 dev plrig1"; done
} | ip -n "$lan" -batch - || exit 1
mkdir -p "$tmp"/{home,data,config,cache,runtime}
chmod 700 "$tmp/runtime"
ip netns exec "$desk" env HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" timeout -k 5 400 "$SERVER_BIN" \
  --lan --host 10.211.0.1 --allow-non-loopback --port 18080 >"$tmp/server.out" 2>"$tmp/server.err" &
server=$!
for _ in $(seq 1 100); do
  grep -q . "$tmp/server.out" 2>/dev/null && break
  sleep 0.1
done
sleep 1
ip netns exec "$lan" env SERVER=10.211.0.1 BRIDGE_PORT=18080 MODE="$MODE" \
  timeout -k 5 300 node ui/bench/lanTrickleFlood.js
status=$?
peak=$(grep VmHWM "/proc/$(pgrep -P "$server" | head -1)/status" 2>/dev/null | awk '{print $2}')
echo "[flood] desktop's peak memory: ${peak:-?} kB"
exit $status
