#!/usr/bin/env bash
# Installs what the page's browser tests need: Debian's Chromium, CJK and colour emoji fonts (so
# that screenshots show the page's Chinese text and the emoji in messages), Xvfb and xclip for the
# clipboard, Node.js when missing, and playwright-core as locked in tests/web/package-lock.json.
# playwright-core downloads no browser; the tests drive /usr/bin/chromium. Idempotent: installs
# only what is missing.
#
# Usage: tools/install-browser-tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(chromium fonts-noto-cjk fonts-noto-color-emoji xvfb xclip python3)
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi

tools/install-missing-packages.sh "${packages[@]}"

locked="$(node -p 'require("./tests/web/package-lock.json").packages["node_modules/playwright-core"].version')"
installed="$(node -p 'try { require("./tests/web/node_modules/playwright-core/package.json").version } catch { "" }')"
if [[ "$installed" != "$locked" ]]; then
  echo "install-browser-tests: installing playwright-core $locked" >&2
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix tests/web --no-audit --no-fund >&2
fi
