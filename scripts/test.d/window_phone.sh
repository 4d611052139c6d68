#!/usr/bin/env bash
# Getting in without the companion app, as the README says: the real program under Xvfb, in a
# network namespace of its own whose address stands for the LAN's (ui/e2e/support/netns.sh) and
# with temporary user folders, shows its sign-in QR code; `tools/phone` run on that display
# reads it off the screen, signs in, and says so. Then the desktop keeps the stand-in's user
# (user.json, without a service token), and the window has left the sign-in screen (no QR code
# is on the screen any more). ui/e2e/phone/standin.e2e.js words every refusal.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
if [[ ! -x $BUILD/penlark ]]; then
  echo "[window-phone] $BUILD/penlark is missing"
  echo "window-phone: 0 passed, 1 failed"
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Inside the namespace and the X server: the program, then the stand-in, once the window shows
# the code. Each outcome is a line "ok NAME" or "FAIL NAME: why".
cat >"$tmp/inside.sh" <<'INSIDE'
set -u
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$PENLARK" >"$TMP/penlark.out" 2>"$TMP/penlark.err" &
program=$!
outcome() { if [[ $2 == "$3" ]]; then echo "ok $1"; else echo "FAIL $1: said \"$2\", not \"$3\""; fi; }
# The window takes a while to open and draw the code; until then the stand-in finds none (2).
said=""; status=2
for _ in $(seq 60); do
  said=$(tools/phone --name 试用作家); status=$?
  ((status == 2)) || break
  sleep 1
done
outcome "tools/phone reads the code off the screen and signs in" "$status $said" \
  "0 signed in as 试用作家 on the desktop at $PENLARK_E2E_ADDRESS:9527"
user=$XDG_CONFIG_HOME/com.zorvane.pen_lark/user.json
kept=$(node -e 'const u = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log([u.id, u.nickname, u.device_info?.device_id, "jwt_token" in u].join(" "))' "$user" 2>&1)
outcome "the desktop keeps the stand-in's user, without a service token" "$kept" \
  "1 试用作家 penlark-stand-in-phone false"
left=""
for _ in $(seq 20); do
  left=$(tools/phone); [[ $left == "no penlark sign-in QR code on the screen"* ]] && break
  sleep 1
done
outcome "the window has left the sign-in screen" "$left" \
  "no penlark sign-in QR code on the screen $DISPLAY (is the sign-in screen showing, uncovered?)"
kill "$program"; wait "$program"
INSIDE

env -i PATH="$PATH" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" TMP="$tmp" PENLARK="$BUILD/penlark" \
  timeout -k 5 150 bash ui/e2e/support/netns.sh window-phone \
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$tmp/inside.sh" >"$tmp/out" 2>&1
status=$?
if grep -q '^\[window-phone\] skipped' "$tmp/out"; then
  cat "$tmp/out"; echo "window-phone: 0 passed, 0 failed"; exit 0
fi
sed -n 's/^\(ok\|FAIL\) /[window-phone] \1 /p' "$tmp/out"
pass=$(grep -c '^ok ' "$tmp/out")
fail=$(grep -c '^FAIL ' "$tmp/out")
if ((pass + fail != 3)); then
  fail=$((fail + 1)); echo "[window-phone] FAIL the run ended early (status $status)"
fi
if ((fail)); then
  echo "--- output"; cat "$tmp/out"; echo "--- the program's standard error (last 30 lines)"
  tail -30 "$tmp/penlark.err" 2>/dev/null
fi
echo "window-phone: $pass passed, $fail failed"
((fail == 0))
