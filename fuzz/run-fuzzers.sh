#!/usr/bin/env bash
# Runs each libFuzzer target of build/fuzz for a while (default 30 s) on its seed corpus plus what
# earlier runs found. Every target runs even when one fails; a crash, leak or sanitizer report
# leaves its reproducer in build/fuzz/findings/<target> and makes the script fail at the end.
# Usage: fuzz/run-fuzzers.sh [seconds] [target...]
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
build=build/fuzz/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(monitor_request_fuzzer feed_request_fuzzer recognition_request_fuzzer
           feed_answer_fuzzer session_file_fuzzer ocr_endpoint_fuzzer file_headers_fuzzer
           utf16_fuzzer connection_fuzzer)
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus so the repository's seeds stay small.
  work=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"
  log=build/fuzz/$target.log
  echo "== $target (${seconds}s)"
  if "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
       "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log"
  else
    echo "!! $target failed; full output in $log, reproducer in $findings:"
    tail -n 60 "$log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers with findings: ${failed[*]}" >&2
  exit 1
fi
