#!/usr/bin/env bash
# Checks that every C++ source in the repository is formatted as .clang-format says, with the
# clang-format that Debian 12 ships (another version may format differently); prints each
# difference and fails on any. With --fix, formats the files in place instead.
# Usage, from anywhere in the tree: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  echo "$formatter is missing: tools/setup-debian.sh --tests installs it" >&2
  exit 1
fi
mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  "$formatter" -i "${sources[@]}"
else
  "$formatter" --dry-run --Werror "${sources[@]}"
fi
