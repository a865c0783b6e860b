#!/usr/bin/env bash
# Installs PowerShell 7 as a .NET tool so the notification script's tests can run on Linux.
# Idempotent: does nothing when the wanted version is already in place.
#
# Usage: tools/install-pwsh.sh [TOOL_DIR]
#   TOOL_DIR defaults to $CLIPBOARD_HOST_PWSH_DIR, else /opt/clipboard-host/pwsh (the folder the
#   build looks in besides PATH). Prints the path of the pwsh executable on success.
set -euo pipefail

version="${CLIPBOARD_HOST_PWSH_VERSION:-7.6.9}"
tool_dir="${1:-${CLIPBOARD_HOST_PWSH_DIR:-/opt/clipboard-host/pwsh}}"
pwsh="$tool_dir/pwsh"

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off

installed_version() {
  # The tool manifest is the cheapest way to learn the version without starting PowerShell.
  dotnet tool list --tool-path "$tool_dir" 2>/dev/null |
    awk 'tolower($1) == "powershell" { print $2 }'
}

if ! command -v dotnet >/dev/null 2>&1; then
  echo "install-pwsh: the .NET SDK (dotnet) is missing; it cannot be installed from Debian's packages, so bring it with the machine (PowerShell 7 is installed from it as a .NET tool)" >&2
  exit 1
fi

current="$(installed_version || true)"
if [[ -x "$pwsh" && "$current" == "$version" ]]; then
  echo "$pwsh"
  exit 0
fi

mkdir -p "$tool_dir"
if [[ -n "$current" ]]; then
  # Another version is there: replace it rather than guess whether an update may downgrade.
  dotnet tool uninstall --tool-path "$tool_dir" PowerShell >&2
fi
dotnet tool install --tool-path "$tool_dir" PowerShell --version "$version" >&2

if ! "$pwsh" -NoLogo -NoProfile -NonInteractive -Command '$PSVersionTable.PSVersion.ToString()' >&2; then
  echo "install-pwsh: $pwsh was installed but does not start" >&2
  exit 1
fi
echo "$pwsh"
