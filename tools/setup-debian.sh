#!/usr/bin/env bash
# Installs what building clipboard-host needs on Debian 12 and, with --tests, what its test suites
# need too. Idempotent: installs only what is missing.
#
# Usage: tools/setup-debian.sh [--tests]
set -euo pipefail

# libpng and libjpeg-turbo decode the screenshots of local recognition; its engine (ONNX Runtime
# and the PP-OCR models) is fetched by tools/fetch-ocr-files.sh below. libsqlite3 keeps the inbox
# (loaded at run time; the -dev package brings the C API header).
build_packages=(
  g++ cmake ninja-build ccache pkg-config
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-regex1.81-dev
  libcurl4-openssl-dev libxcb1-dev libxcb-xfixes0-dev libpng-dev libjpeg62-turbo-dev
  libsqlite3-dev libsqlite3-0
)
# npm fetches the recognition models: Debian's, unless a Node.js with its own npm is installed
# (Debian's npm package cannot be installed beside another vendor's nodejs).
if ! command -v npm >/dev/null 2>&1; then build_packages+=(nodejs npm); fi
# Tests: GoogleTest and Benchmark; python3 and openssl for the stand-in servers and throwaway
# certificates; Xvfb and xclip for the X11 clipboard; curl for the client shell stand-ins; clang-14
# and its sanitizer runtimes for the AddressSanitizer suite and the fuzzers; util-linux's unshare
# and iproute2's ip for the full-disk test and the suites that run in a network of their own;
# python3-pil, fonts-noto-cjk and fonts-wqy-microhei to draw the screenshots that the recognizer
# reads (tests and bench/corpus);
# clang-format-14 for the formatting check.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev python3 openssl xvfb xclip curl
  clang-14 libclang-rt-14-dev util-linux iproute2 python3-pil fonts-noto-cjk fonts-wqy-microhei
  clang-format-14
)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--tests" ]]; then wanted+=("${test_packages[@]}"); fi

"$(dirname "$0")/install-missing-packages.sh" "${wanted[@]}"

# ONNX Runtime and the recognition models, into the cache the build reads them from (the .NET SDK
# and npm fetch them).
"$(dirname "$0")/fetch-ocr-files.sh" >/dev/null

if [[ "${1:-}" == "--tests" ]]; then
  # PowerShell 7 runs the notification script's tests.
  "$(dirname "$0")/install-pwsh.sh" >/dev/null
  # Chromium, fonts and playwright-core for the page's browser tests.
  "$(dirname "$0")/install-browser-tests.sh"
fi
