#!/usr/bin/env bash
# Installs what the tests need, builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh --tests
cmake --preset ci
cmake --build --preset ci
ctest --preset ci -j2
