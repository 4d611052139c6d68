#!/usr/bin/env bash
# Smoke test of the real program: under Xvfb, in a network namespace of its own (loopback
# only: no LAN address, no default route, its own ports) and with temporary user folders, the
# window "penlark" opens at 1200x800 with the embedded page, commands go through the page's
# bridge, the page reaches the LAN server on localhost:9527 and the WebSocket server on 9528,
# the signed-in frame shows its Chinese navigation and goes to the shelf and back, a long
# chapter of lines shows as one paragraph and the caret reaches its end, a
# reply of several megabytes crosses the bridge whole (it goes in parts), child frames get no
# bridge, the page's alert and confirm come up as our own dialogs (titled "penlark",
# "确定"/"取消", at least 320 px wide, a question with "取消" as its default, answered by the
# smoke hook with the buttons named below) and the page gets each answer, and closing the
# window ends the process with status 0; the JavaScript engine's freed-page delay is written in
# both processes only on a checked WebKitGTK release; a second start on the held store shows its
# notice with the program's icon, kept above, and ends with status 1 (also unanswered, after
# its time-out). A picture of the window is left in the build folder (window-smoke.png) for a
# look at the rendering.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
BIN=$BUILD/penlark
pass=0
fail=0

rm -f "$BUILD/window-smoke.png"
if [[ ! -x $BIN ]]; then
  echo "[window] $BIN is missing"
  echo "0 passed, 1 failed"
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/runtime" "$tmp/cache"
chmod 700 "$tmp/runtime"

# Root can make a network namespace directly; others map themselves to root for it. Where
# neither is allowed the program runs in the machine's own network (and may find an address).
netns=(unshare -n)
[[ $(id -u) -eq 0 ]] || netns=(unshare -rn)
if ! "${netns[@]}" true 2>/dev/null; then
  echo "[window] no network namespace available; running in the machine's network"
  netns=()
fi

# Inside the namespace only loopback is brought up, for the page's calls to the local servers.
inside=("$BIN")
((${#netns[@]})) && inside=("${netns[@]}" sh -c 'ip link set lo up && exec "$0"' "$BIN")
env -i PATH="$PATH" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" PENLARK_SMOKE=1 \
  PENLARK_SMOKE_SHOT="$BUILD/window-smoke.png" PENLARK_SMOKE_DIALOG_ANSWERS="确定,取消,确定,确定" \
  timeout -k 5 120 xvfb-run -a -s "-screen 0 1600x1000x24" "${inside[@]}" \
  >"$tmp/out" 2>"$tmp/err"
status=$?

check() {  # name, then the fixed text the output must hold
  if grep -qF -- "$2" "$tmp/out"; then
    pass=$((pass + 1)); echo "[window] ok   $1"
  else
    fail=$((fail + 1)); echo "[window] FAIL $1: no line with: $2"
  fi
}

check_re() {  # name, then a pattern the output must match
  if grep -qE -- "$2" "$tmp/out"; then
    pass=$((pass + 1)); echo "[window] ok   $1"
  else
    fail=$((fail + 1)); echo "[window] FAIL $1: no line matching: $2"
  fi
}

check "page loaded from the embedded origin" '[smoke] loaded penlark://localhost/index.html'
check_re "synchronous command through the bridge" '"greet":"[^"]*smoke[^"]*"'
if ((${#netns[@]})); then
  check "asynchronous command rejects with its error text" \
    '"localIpError":"获取本机IP失败: The Local IP Address wasn'"'"'t available in the network interfaces list/table"'
else
  check_re "asynchronous command answered" '"localIp(Error)?":"'
fi
check "page reaches the LAN server on localhost:9527" '"lanServer":"200 false"'
check "page reaches the WebSocket server on localhost:9528" '"wsServer":"open pong"'
check "unknown command refused by the handler" '"unknown":"Command no_such_command not found"'
check "page origin" '"origin":"penlark://localhost"'
check "interface mounted" '"mounted":true'
check_re "signed-in frame with its Chinese navigation" '"frame":"[^"]*首页[^"]*我的书籍[^"]*设置[^"]*投诉与建议'
check "to the shelf" '"shelf":true'
check "and back home" '"back":true'
check "Chinese font available to the page" '"cjkFont":true'
check "a long chapter of lines is one paragraph; the caret reaches its end" \
  '"longChapter":{"paragraphs":1,"atEnd":true}'
check "a reply longer than one part of the bridge comes back whole, two at once" '"longReply":true'
check "a chapter of 9,000 lines, scrolled to its middle, shows its middle and keeps it in place" \
  '"middle":{"middle":true,"still":true}'
check "no bridge in a child frame" '"childBridge":"undefined"'
check_re "child frame's message refused" '"childPost":"refused '
check_re "sandboxed frame's message refused" '"sandbox":(\{"sandbox":"refused |"silent")'
check "page's alert is ours: modal, titled penlark, one button" \
  '[smoke] dialog alert title=penlark text=冒烟提示：已保存 buttons=确定 default=确定 modal=1'
check_re "the alert is wide enough for its title and text (320 px or more)" \
  '^\[smoke\] dialog size=(3[2-9][0-9]|[4-9][0-9]{2}|[0-9]{4,})x[0-9]+$'
check "and the page gets its answer" '"alert":"undefined"'
check "page's confirm is ours with both buttons, 取消 the default (Enter keeps the work)" \
  '[smoke] dialog confirm title=penlark text=冒烟确认：要取消吗？ buttons=取消,确定 default=取消 modal=1'
check "the smoke hook pressed 取消 on the first confirm" "[smoke] dialog answered 取消"
check "confirm answered 取消 gives false" '"confirmCancel":false'
check "confirm answered 确定 gives true" '"confirmOk":true'
check "prompt answered 确定 gives its text" '"prompt":"默认文字"'
check "window title and size" '[smoke] window title=penlark size=1200x800'
check "picture of the window" '[smoke] snapshot saved'
check "close request handled" '[smoke] close requested'
check "unsaved text asked about before closing" '[smoke] close question: 有未保存的修改，确定要离开吗？'
if [[ $status -eq 0 ]]; then
  pass=$((pass + 1)); echo "[window] ok   process ended with status 0"
else
  fail=$((fail + 1)); echo "[window] FAIL process ended with status $status"
fi

# The engine's freed-page delay, in the window's process and in its web process: written on a
# checked WebKitGTK release (and then in force), the engine's own default left on any other.
for where in "the window" "the web process"; do
  line=$(grep -F "[smoke] freed pages in $where: " "$tmp/out" | head -1)
  if [[ $line =~ :\ kept,\ delay\ 10000000000\ ns$ ]] ||
    [[ $line =~ :\ engine\'s\ default\ \(WebKitGTK\ [0-9.]+\ is\ not\ checked\),\ delay\ ([0-9]+)\ ns$ &&
      ${BASH_REMATCH[1]} != 10000000000 ]]; then
    pass=$((pass + 1)); echo "[window] ok   freed pages in $where: ${line#*: }"
  else
    fail=$((fail + 1)); echo "[window] FAIL freed pages in $where: ${line:-no line}"
  fi
done

# A second start on the same store while another program holds its lock (this script, here):
# it says so on standard error and in a dialog carrying the program's icon and kept above other
# windows, and ends with status 1 once the dialog is closed, or unanswered, after its time-out.
second_start() {  # the output's name, then the notice's smoke mode ("" for answered)
  env -i PATH="$PATH" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
    XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" PENLARK_SMOKE=1 \
    PENLARK_SMOKE_NOTICE="$2" timeout -k 5 60 xvfb-run -a -s "-screen 0 1600x1000x24" "$BIN" \
    >"$tmp/$1.out" 2>"$tmp/$1.err" {held}>&-
  echo $?
}
check_second() {  # name, the output's name, the fixed text its standard output must hold
  if grep -qF -- "$3" "$tmp/$2.out"; then
    pass=$((pass + 1)); echo "[window] ok   $1"
  else
    fail=$((fail + 1)); echo "[window] FAIL $1: no line with: $3"
    echo "--- $2 stdout"; cat "$tmp/$2.out"; echo "--- $2 stderr"; tail -20 "$tmp/$2.err"
  fi
}
running='penlark 已在运行，请使用已打开的窗口。'
store_folder="$tmp/data/pen_lark"  # the store's folder is its lock
mkdir -p "$store_folder"
exec {held}<"$store_folder"
if flock -n "$held"; then
  for run in answered unanswered; do
    mode=$([[ $run == unanswered ]] && echo unanswered)
    second_status=$(second_start "second-$run" "$mode")
    if [[ $second_status -eq 1 ]] && [[ $(head -1 "$tmp/second-$run.err") == "$running" ]]; then
      pass=$((pass + 1)); echo "[window] ok   second start ($run): its text on standard error, status 1"
    else
      fail=$((fail + 1))
      echo "[window] FAIL second start ($run): status $second_status, stderr: $(head -3 "$tmp/second-$run.err")"
    fi
    check_second "second start ($run): the notice shows the text" "second-$run" "[smoke] notice: $running"
    check_second "second start ($run): the notice has the program's icon and stays above" \
      "second-$run" '[smoke] notice window title=penlark icon=32x32 above=1'
  done
  check_second "an unanswered notice closes after its time-out" second-unanswered \
    '[smoke] notice closed after 1500 ms unanswered'
  if grep -qF 'unanswered' "$tmp/second-answered.out"; then
    fail=$((fail + 1)); echo "[window] FAIL the answered notice was left to its time-out"
  fi
else
  fail=$((fail + 1)); echo "[window] FAIL the store's lock could not be taken for the second start"
fi
exec {held}>&-

if ((fail)); then
  echo "--- stdout"; cat "$tmp/out"; echo "--- stderr (last 40 lines)"; tail -40 "$tmp/err"
fi
echo "window: $pass passed, $fail failed"
((fail == 0))
