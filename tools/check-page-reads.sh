#!/usr/bin/env bash
# Checks that the browser tests read the page only through tests/web/page_waits.mjs: a direct read
# of innerText, inputValue, textContent or allInnerTexts right after an action sees the step
# before on a slow machine. Prints each such line and fails on any.
# Usage, from anywhere in the tree: tools/check-page-reads.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if grep -rnwE --exclude-dir=node_modules --exclude=page_waits.mjs \
     'innerText|inputValue|textContent|allInnerTexts' tests/web; then
  echo "the lines above read the page directly: wait for the state with tests/web/page_waits.mjs" >&2
  exit 1
fi
