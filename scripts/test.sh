#!/usr/bin/env bash
# Every test suite: the C++ suites under CTest, then the other suites in scripts/test.d/.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
passed=0
failed=0
failed_names=()

log=$(mktemp)
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2 2>&1 | tee "$log"
ctest_status=${PIPESTATUS[0]}
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
# CTest lists its failures as "  12 - name (Failed)" after "The following tests FAILED:".
while read -r name; do failed_names+=("ctest $name"); done < <(
  sed -n '/^The following tests FAILED:/,$p' "$log" | sed -nE 's/^[[:space:]]+[0-9]+ - ([^ ]+).*/\1/p')
((ctest_status == 0)) || ((${#failed_names[@]})) || failed_names+=("ctest")
rm -f "$log"
if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=$((failed + BASH_REMATCH[1]))
  passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
elif ((ctest_status != 0)); then
  failed=$((failed + 1))
fi
((ctest_status == 0)) || [[ -n $summary ]] || failed=$((failed + 1))

flaky=$(mktemp)
for extra in scripts/test.d/*.sh; do
  [[ -e $extra ]] || continue
  echo "[test] $extra"
  out=$(mktemp)
  bash "$extra" "$BUILD" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  # A script that fails runs once more, as CTest's suites do; the first run's lines stay above.
  if ((status != 0)); then
    echo "[test] $extra failed once, run again"
    grep -E 'FAIL' "$out" | head -8 | sed 's/^/[test] flaky? /' >>"$flaky"
    bash "$extra" "$BUILD" 2>&1 | tee "$out"
    status=${PIPESTATUS[0]}
    ((status == 0)) && echo "[test] flaky: $extra (passed on a second run)" >>"$flaky"
  elif grep -q 'flaky)' "$out"; then
    # A part of it passed only on its second run: what failed on the first.
    grep -E 'flaky\)|FAIL' "$out" | head -8 | sed 's/^/[test] flaky? /' >>"$flaky"
  fi
  if ((status == 0)); then
    passed=$((passed + 1))
  else
    echo "[test] FAILED: $extra"
    failed=$((failed + 1))
    failed_names+=("$extra")
    # Its own lines that name a failing check or group, at most a few.
    while read -r line; do failed_names+=("  $line"); done < <(grep -E 'FAIL' "$out" | head -8)
  fi
  rm -f "$out"
done

# The last lines name what failed or passed only on a second run, so a log cut to its tail
# still says where to look.
cat "$flaky"
rm -f "$flaky"
for name in "${failed_names[@]}"; do echo "[test] failed: $name"; done
echo "suites: $passed passed, $failed failed"
((failed == 0))
