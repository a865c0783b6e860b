# The whole notification script run the way the notification reader starts it: a PowerShell child
# with -NoProfile -NonInteractive -EncodedCommand and the request line on stdin. There is no
# Windows Runtime here, so every run must end in the "unavailable" batch with exit status 0.
param([Parameter(Mandatory = $true)][string]$ScriptPath)

. (Join-Path $PSScriptRoot 'notification_script_test_support.ps1')

$Utf8 = New-Object System.Text.UTF8Encoding($false)
$ScriptText = $Utf8.GetString([System.IO.File]::ReadAllBytes($ScriptPath))
$EncodedCommand = [Convert]::ToBase64String([System.Text.Encoding]::Unicode.GetBytes($ScriptText))
$Unavailable = '{"status":"unavailable","messages":[]}' + "`n"

# Runs the script in a child PowerShell with these stdin bytes; returns exit code, stdout, stderr.
function Invoke-ScriptChild {
    param([byte[]]$Stdin)
    $start = New-Object System.Diagnostics.ProcessStartInfo
    $start.FileName = [Environment]::ProcessPath
    # Installed as a .NET tool, pwsh is pwsh.dll run by the dotnet host.
    if ([System.IO.Path]::GetFileNameWithoutExtension($start.FileName) -eq 'dotnet') {
        $start.ArgumentList.Add((Join-Path $PSHOME 'pwsh.dll'))
    }
    foreach ($argument in @('-NoProfile', '-NonInteractive', '-EncodedCommand', $EncodedCommand)) {
        $start.ArgumentList.Add($argument)
    }
    $start.UseShellExecute = $false
    $start.RedirectStandardInput = $true
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $process = [System.Diagnostics.Process]::Start($start)
    try {
        $stdout = New-Object System.IO.MemoryStream
        $copy = $process.StandardOutput.BaseStream.CopyToAsync($stdout)
        $stderr = $process.StandardError.ReadToEndAsync()
        $process.StandardInput.BaseStream.Write($Stdin, 0, $Stdin.Length)
        $process.StandardInput.Close()
        if (-not $process.WaitForExit(60000)) { throw 'the script did not end within 60 s' }
        $copy.Wait()
        return [pscustomobject]@{
            ExitCode = $process.ExitCode
            Stdout   = $stdout.ToArray()
            Stderr   = $stderr.Result
        }
    } finally {
        if (-not $process.HasExited) { $process.Kill($true) }
        $process.Dispose()
    }
}

function Assert-UnavailableRun {
    param([byte[]]$Stdin)
    $run = Invoke-ScriptChild -Stdin $Stdin
    Assert-Equal 0 $run.ExitCode 'exit status'
    $bom = $run.Stdout.Length -ge 3 -and $run.Stdout[0] -eq 0xEF -and $run.Stdout[1] -eq 0xBB
    Assert-True (-not $bom) 'stdout starts without a byte-order mark'
    Assert-Equal $Unavailable $Utf8.GetString($run.Stdout) 'stdout'
    Assert-Equal '' $run.Stderr 'stderr'
}

Invoke-TestCase 'the encoded command carries the script unchanged' {
    $decoded = [System.Text.Encoding]::Unicode.GetString([Convert]::FromBase64String($EncodedCommand))
    Assert-Equal $ScriptText $decoded
    Assert-True ($ScriptText.Length -gt 0 -and $ScriptText[0] -ne [char]0xFEFF) 'no byte-order mark'
}

Invoke-TestCase 'a valid request without the Windows Runtime prints one unavailable batch' {
    $line = '{"since":1700000000000,"monitors":[{"name":"张三","kind":"direct"},{"name":"Team","kind":"group"}]}' + "`n"
    Assert-UnavailableRun -Stdin $Utf8.GetBytes($line)
}

Invoke-TestCase 'a malformed or missing request line prints the unavailable batch' {
    foreach ($stdin in @("not json`n", '{"since":', "`n", '')) {
        Assert-UnavailableRun -Stdin $Utf8.GetBytes($stdin)
    }
}

Complete-TestRun
