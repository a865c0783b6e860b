#!/usr/bin/env bash
# Runs each libFuzzer target of the asan preset's tree for a while (default 30 s) on its seed
# corpus plus what earlier runs found, as many at a time as tools/job-count.sh says (the cores,
# within the memory). Every target runs even when one fails; a crash, leak or sanitizer report
# leaves its reproducer in build/asan/fuzz/findings/<target> and makes the script fail at the end.
# Usage: fuzz/run-fuzzers.sh [seconds] [target...]
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
build=build/asan/fuzz
out=build/asan/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target that fuzz/CMakeLists.txt declares, listed there when the asan preset is configured.
  if [ ! -f "$build/targets.txt" ]; then
    echo "no $build/targets.txt: configure and build the asan preset first" >&2
    exit 1
  fi
  mapfile -t targets <"$build/targets.txt"
fi
source tools/job-count.sh
jobs=$CLIPBOARD_HOST_JOBS

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# run_target NAME: one target's run, its output in build/asan/fuzz/NAME.log and its exit status in
# NAME.status.
run_target() {
  local target=$1
  # New inputs go to a scratch corpus so the repository's seeds stay small.
  local work=$out/corpus/$target findings=$out/findings/$target
  mkdir -p "$work" "$findings"
  # Inputs up to 128 KiB: a header field just past the parser's 64 KiB limit must fit in one.
  "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=131072 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "fuzz/corpus/$target" >"$out/$target.log" 2>&1
  echo $? >"$out/$target.status"
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  rm -f "$out/$target.status"
  run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  echo "== $target (${seconds}s)"
  if [ "$(cat "$out/$target.status" 2>/dev/null)" = 0 ]; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$out/$target.log"
  else
    echo "!! $target failed; full output in $out/$target.log, reproducer in $out/findings/$target:"
    tail -n 60 "$out/$target.log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers with findings: ${failed[*]}" >&2
  exit 1
fi
