# Runs one PowerShell test script under pwsh (cmake -P), failing loudly when pwsh is missing.
#   -DTEST_SCRIPT=<test .ps1> -DNOTIFICATION_SCRIPT=<script under test>
find_program(pwsh NAMES pwsh
  HINTS "$ENV{CLIPBOARD_HOST_PWSH_DIR}" /opt/clipboard-host/pwsh
  NO_CACHE)
if(NOT pwsh)
  message(FATAL_ERROR
    "PowerShell 7 (pwsh) was not found on PATH, in $CLIPBOARD_HOST_PWSH_DIR or in "
    "/opt/clipboard-host/pwsh. Install it with tools/install-pwsh.sh.")
endif()
execute_process(
  COMMAND "${pwsh}" -NoLogo -NoProfile -NonInteractive -File "${TEST_SCRIPT}"
    -ScriptPath "${NOTIFICATION_SCRIPT}"
  RESULT_VARIABLE exit_status)
if(NOT exit_status EQUAL 0)
  message(FATAL_ERROR "${TEST_SCRIPT} failed (pwsh exit status: ${exit_status})")
endif()
