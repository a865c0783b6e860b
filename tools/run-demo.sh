#!/usr/bin/env bash
# Builds clipboard-host, stages the demo install folder (the executable, the page's files and the
# Linux client shell stand-in) and starts it. The program ends when the client shell ends:
# close the browser window, or press Ctrl-C where the page's address is shown. A second start
# while it runs opens another window on it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Standard output is left to the program (the page's address, and why no window opened), so that
# `tools/run-demo.sh >out.txt` holds just that; the set-up and the build talk on standard error.
{
  tools/setup-debian.sh
  # The page's messages hold emoji: without a colour emoji font Chromium draws them as boxes.
  tools/install-missing-packages.sh fonts-noto-color-emoji
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target demo
} >&2

# The data folder (the session record, the inbox, and port.txt when the user writes one) lives
# under LOCALAPPDATA, as on Windows.
export LOCALAPPDATA="${LOCALAPPDATA:-${XDG_DATA_HOME:-$HOME/.local/share}}"
exec build/dev/demo/clipboard-host
