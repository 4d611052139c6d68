#!/usr/bin/env bash
# Runs a command in a network namespace of its own, so that the fixed ports of the desktop's
# local servers are private to it: loopback up, and a veth pair with the address 10.200.0.1/24
# holding the default route, which the desktop finds as its local address. Root makes the
# namespace directly, others map themselves to root for it. Where no namespace can be made
# the command is skipped with the reason, and the answer is success.
#
#   netns.sh NAME COMMAND...
set -uo pipefail
name=$1
shift

netns=(unshare -n)
[[ $(id -u) -eq 0 ]] || netns=(unshare -rn)
if ! "${netns[@]}" true 2>/dev/null; then
  echo "[$name] skipped: no network namespace can be made here (unshare -n and -rn refused)"
  exit 0
fi
if ! "${netns[@]}" sh -c 'ip link add plrig0 type veth peer name plrig1' 2>/dev/null; then
  echo "[$name] skipped: no veth pair can be made in a network namespace here"
  exit 0
fi

export PENLARK_E2E_ADDRESS=10.200.0.1
exec "${netns[@]}" bash -c '
  set -e
  ip link set lo up
  ip link add plrig0 type veth peer name plrig1
  ip addr add "$PENLARK_E2E_ADDRESS/24" dev plrig0
  ip link set plrig0 up
  ip link set plrig1 up
  ip route add default dev plrig0
  set +e
  exec "$@"
' netns "$@"
