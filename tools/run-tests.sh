#!/usr/bin/env bash
# Installs what the tests need and runs every suite, in this order:
#   0. the formatting check (tools/check-format.sh): any source not formatted as committed fails;
#      and the browser tests' page reads (tools/check-page-reads.sh): only through page_waits.mjs;
#   1. the Linux build with warnings as errors (`ci` preset) and every CTest entry;
#   2. the hardening runs (tools/run-hardening.sh): the whole suite under AddressSanitizer +
#      UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, each fuzzer briefly;
#   3. the Windows cross-build and its suites under Wine (tools/windows-ci.sh).
# Usage: tools/run-tests.sh [--linux-only]
# CI (.ci/run) runs it without options. Each step stops the run at its first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/compiler-cache.sh
source tools/job-count.sh

start=$SECONDS
step() { echo; echo "=== $* ($(( (SECONDS - start) / 60 )) min so far)"; }

step "Set-up"
tools/setup-debian.sh --tests
step "Formatting"
tools/check-format.sh
tools/check-page-reads.sh
step "Linux build and suite ($CLIPBOARD_HOST_JOBS jobs at a time)"
cmake --preset ci
cmake --build --preset ci -j"$CLIPBOARD_HOST_JOBS"
ctest --preset ci -j"$CLIPBOARD_HOST_JOBS"

if [[ "${1:-}" != "--linux-only" ]]; then
  step "Hardening"
  tools/run-hardening.sh
  step "Windows build and suite under Wine"
  tools/windows-ci.sh
fi
step "All tests passed"
