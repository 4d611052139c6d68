#!/usr/bin/env bash
# The interface's suites: Vitest on the stores and the bridge, then the end-to-end suite
# (Playwright in Debian's Chromium) on the built interface against the real command handler.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(cd "${1:-build}" && pwd)
passed=0
failed=0

if [[ ! -d ui/node_modules ]]; then
  echo "[ui] ui/node_modules is missing (run make setup)"
  echo "ui: 0 passed, 1 failed"
  exit 1
fi

# A suite that fails runs once more (as CTest's suites do); one that passes then is counted as
# passed and named as flaky, with its first run's output above for whoever looks.
run_suite() {  # name, then the command
  local name=$1
  shift
  echo "[ui] $name"
  if (cd ui && timeout -k 10 "${E2E_LIMIT:-240}" "$@"); then
    passed=$((passed + 1)); echo "[ui] $name: passed"
  elif echo "[ui] $name: failed once, run again" && (cd ui && timeout -k 10 "${E2E_LIMIT:-240}" "$@"); then
    passed=$((passed + 1)); echo "[ui] $name: passed on a second run (flaky)"
  else
    failed=$((failed + 1)); echo "[ui] $name: FAILED"
  fi
}

# The editor's command tables and its randomized comparison with the plain editor are most of
# it; they run at small sizes passed in.
E2E_LIMIT=480 run_suite "unit (vitest)" npx --no-install vitest run
if [[ -x $BUILD/penlark_e2e_server ]]; then
  # One group per folder of ui/e2e holding *.e2e.js files; each has its own server and limit.
  # A group with a NETNS file runs in a network namespace of its own (e2e/support/netns.sh).
  for dir in ui/e2e/*/; do
    group=$(basename "$dir")
    compgen -G "$dir*.e2e.js" >/dev/null || continue
    limit=$(cat "${dir}TIME_LIMIT" 2>/dev/null || echo 300)
    enter=()
    [[ -f ${dir}NETNS ]] && enter=(bash e2e/support/netns.sh "ui $group")
    E2E_LIMIT=$limit PENLARK_E2E_GROUP=$group PENLARK_E2E_SERVER=$BUILD/penlark_e2e_server \
      run_suite "end-to-end $group (playwright)" "${enter[@]}" \
      npx --no-install vitest run --config e2e/vitest.config.js
  done
else
  echo "[ui] $BUILD/penlark_e2e_server is missing"
  failed=$((failed + 1))
fi

echo "ui: $passed passed, $failed failed"
((failed == 0))
