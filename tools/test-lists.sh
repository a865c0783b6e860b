# The lists of suites and fuzz targets that the test scripts share; sourced, never run.
# A new suite or fuzzer is added here (or, for a fuzzer, only in fuzz/CMakeLists.txt).

# The libFuzzer targets, as fuzz/CMakeLists.txt declares them.
fuzz_targets() {
  sed -n 's/^clipboard_host_fuzzer(\([a-z0-9_]*\) .*/\1/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../fuzz/CMakeLists.txt"
}

# The suites that run threads, child processes or sockets, as <folder under tests/>/<target>:
# ThreadSanitizer runs these.
concurrency_suites=(server/server_tests platform/platform_tests messages/messages_tests
                    recognition/recognition_tests clipboard/clipboard_tests
                    reliability/reliability_tests)

# The Windows suites that run a second time in the users' (Chinese) locale.
locale_suites=(launcher_tests platform_tests system_clipboard_tests clipboard_tests
               recognition_tests)
