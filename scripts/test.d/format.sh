#!/usr/bin/env bash
# Every C++ file in the tree is laid out as the project's .clang-format says; a file that is
# not is named with the command that fixes it. The layout is clang-format 14's (Debian 12's):
# other versions lay some files out differently, so no other one is taken in its place.
set -uo pipefail
cd "$(dirname "$0")/../.."

FORMAT=clang-format-14
if ! command -v "$FORMAT" >/dev/null; then
  echo "[format] $FORMAT is missing (run make setup, or apt-get install $FORMAT)"
  echo "0 passed, 1 failed"
  exit 1
fi

checked=0
drifted=()
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  "$FORMAT" --style=file "$file" | cmp -s - "$file" || drifted+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')

if ((${#drifted[@]})); then
  printf '[format] differs from .clang-format: %s\n' "${drifted[@]}"
  echo "[format] fix with: $FORMAT -i ${drifted[*]}"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "[format] $checked files follow .clang-format"
echo "1 passed, 0 failed"
