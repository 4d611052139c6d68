#!/usr/bin/env bash
# The interface's lint: ESLint with the Vue plugin's recommended rules, no unused names and no
# export that nothing imports (ui/eslint.config.js). A warning fails it as an error does.
set -uo pipefail
cd "$(dirname "$0")/../../ui"

if [[ ! -x node_modules/.bin/eslint ]]; then
  echo "[ui-lint] ui/node_modules has no eslint (run make setup)"
  echo "ui-lint: 0 passed, 1 failed"
  exit 1
fi

if timeout -k 10 300 npx --no-install eslint --max-warnings 0 .; then
  echo "[ui-lint] the interface follows ui/eslint.config.js"
  echo "ui-lint: 1 passed, 0 failed"
else
  echo "[ui-lint] fix the places named above (npx eslint . in ui/ shows them again)"
  echo "ui-lint: 0 passed, 1 failed"
  exit 1
fi
