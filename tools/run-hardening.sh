#!/usr/bin/env bash
# The hardening runs: the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, the
# concurrency tests (server, child processes, routes, load) under ThreadSanitizer, and a brief
# run of each fuzzer. Usage: tools/run-hardening.sh [fuzz seconds per target, default 30]
#
# Presets (CMakePresets.json): asan builds the whole suite and the libFuzzer targets in one tree
# with clang++-14 at -O1, so the fuzzers need no build of their own; it leaves out UBSan's
# `function` check, which clang-14 cannot emit for coroutine code ("Cannot represent a difference
# across sections"); that check is about calls through mistyped function pointers, which this C++
# code does not make. tsan builds with g++-12 at -O0 (Debug): the optimised build takes too long
# on CI's two cores.
# No report about this program's own code is suppressed: the ASan run keeps ONNX Runtime loaded
# (see there) and the TSan run suppresses a race inside that library (tools/tsan-suppressions.txt).
# The tsan preset passes -Wno-tsan: GCC warns that it cannot instrument std::atomic_thread_fence,
# which Asio's std_fenced_block uses around handler hand-offs; those hand-offs also go through
# Asio's mutex-protected queues, which TSan does see.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/compiler-cache.sh
source tools/job-count.sh
fuzz_seconds=${1:-30}
start=$SECONDS
step() { echo; echo "=== $* ($((SECONDS - start)) s so far)"; }

step "ASan+UBSan build, with the fuzzers"
cmake --preset asan
cmake --build --preset asan -j"$CLIPBOARD_HOST_JOBS"
step "ASan+UBSan: whole suite"
# ONNX Runtime leaves a few kilobytes of its own bookkeeping behind when it is unloaded (the local
# recognizer unloads it after a minute unused); once the library is gone LeakSanitizer cannot tell
# whose they are and reports them against this program. Preloaded, the library stays mapped for
# the whole run, so what it holds stays reachable, while every leak of this program's own code is
# still reported. The asan test preset preloads the copy the build staged beside the executable,
# from which the program and the recognizer's tests load it: the loader then knows it for the
# same library.
ctest --preset asan -j"$CLIPBOARD_HOST_JOBS"

# The tsan presets build and run only the suites labelled `concurrency` (and the executable).
step "TSan build"
cmake --preset tsan
cmake --build --preset tsan -j"$CLIPBOARD_HOST_JOBS"
step "TSan: concurrency tests"
# The preset passes TSAN_OPTIONS, with one suppression for a race inside ONNX Runtime itself
# (tools/tsan-suppressions.txt).
ctest --preset tsan -j"$CLIPBOARD_HOST_JOBS"

step "Fuzzers (${fuzz_seconds} s each, $CLIPBOARD_HOST_JOBS at a time)"
fuzz/run-fuzzers.sh "$fuzz_seconds"

step "done"
