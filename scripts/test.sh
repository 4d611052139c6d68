#!/usr/bin/env bash
# Every test suite: the C++ suites under CTest, then the other suites in scripts/test.d/.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
passed=0
failed=0

log=$(mktemp)
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2 2>&1 | tee "$log"
ctest_status=${PIPESTATUS[0]}
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
rm -f "$log"
if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=$((failed + BASH_REMATCH[1]))
  passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
elif ((ctest_status != 0)); then
  failed=$((failed + 1))
fi
((ctest_status == 0)) || [[ -n $summary ]] || failed=$((failed + 1))

for extra in scripts/test.d/*.sh; do
  [[ -e $extra ]] || continue
  echo "[test] $extra"
  if bash "$extra" "$BUILD"; then
    passed=$((passed + 1))
  else
    echo "[test] FAILED: $extra"
    failed=$((failed + 1))
  fi
done

echo "suites: $passed passed, $failed failed"
((failed == 0))
