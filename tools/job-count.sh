# How many build jobs and tests the scripts run at once; sourced, never run. As many as the cores
# this process may use (`nproc` follows taskset), at most 16, and at most one per 1.5 GiB of the
# memory available now (a sanitizer build's compile or link, or a browser test, takes about that).
# CLIPBOARD_HOST_JOBS set beforehand wins.
if [[ -z "${CLIPBOARD_HOST_JOBS:-}" ]]; then
  CLIPBOARD_HOST_JOBS=$(nproc)
  available_kib=$(sed -n 's/^MemAvailable: *\([0-9]*\) kB$/\1/p' /proc/meminfo)
  if [[ -n "$available_kib" ]] && (( available_kib / 1572864 < CLIPBOARD_HOST_JOBS )); then
    CLIPBOARD_HOST_JOBS=$(( available_kib / 1572864 ))
  fi
  (( CLIPBOARD_HOST_JOBS <= 16 )) || CLIPBOARD_HOST_JOBS=16
  (( CLIPBOARD_HOST_JOBS >= 1 )) || CLIPBOARD_HOST_JOBS=1
  unset available_kib
fi
export CLIPBOARD_HOST_JOBS
