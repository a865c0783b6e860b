# Shared helpers of the notification script's PowerShell tests: test cases with a pass/fail tally,
# assertions, loading the script's functions without its main block, and fake toasts.
# Dot-source it from a test script.

$ErrorActionPreference = 'Stop'
$TestTally = @{ Passed = 0; Failed = 0 }

function Invoke-TestCase {
    param([string]$Name, [scriptblock]$Body)
    try {
        & $Body
        $TestTally.Passed++
        Write-Host "[ PASS ] $Name"
    } catch {
        $TestTally.Failed++
        Write-Host "[ FAIL ] $Name"
        Write-Host ('    ' + $_.Exception.Message)
        Write-Host ('    ' + ($_.InvocationInfo.PositionMessage -replace "`n", "`n    "))
    }
}

# Prints the closing tally and ends the test script: non-zero when any case failed or none ran.
function Complete-TestRun {
    Write-Host ('{0} passed, {1} failed' -f $TestTally.Passed, $TestTally.Failed)
    if ($TestTally.Failed -gt 0 -or $TestTally.Passed -eq 0) { exit 1 }
    exit 0
}

function Assert-Equal {
    param($Expected, $Actual, [string]$Because = '')
    # Case-sensitive for text; arrays compare element by element.
    $expectedItems = @($Expected)
    $actualItems = @($Actual)
    $same = $expectedItems.Count -eq $actualItems.Count
    for ($i = 0; $same -and $i -lt $expectedItems.Count; $i++) {
        $same = [object]::Equals($expectedItems[$i], $actualItems[$i]) -or
            ($expectedItems[$i] -is [string] -and $expectedItems[$i] -ceq $actualItems[$i])
    }
    if (-not $same) {
        $render = { param($items) '[' + (($items | ForEach-Object { "<$_>" }) -join ', ') + ']' }
        throw "$Because expected $(& $render $expectedItems) but got $(& $render $actualItems)"
    }
}

function Assert-True {
    param([bool]$Condition, [string]$Because)
    if (-not $Condition) { throw "expected true: $Because" }
}

function Assert-Throws {
    param([scriptblock]$Body, [string]$MessageLike = '*', [string]$Because = '')
    try { & $Body } catch {
        if ($_.Exception.Message -like $MessageLike) { return }
        throw "$Because threw '$($_.Exception.Message)', not '$MessageLike'"
    }
    throw "$Because did not throw"
}

# Parses the script with PowerShell's own parser; returns the syntax tree or throws on any error.
function Get-ScriptSyntaxTree {
    param([string]$Path)
    $tokens = $null
    $errors = $null
    $tree = [System.Management.Automation.Language.Parser]::ParseFile($Path, [ref]$tokens, [ref]$errors)
    if ($errors.Count -gt 0) {
        $lines = $errors | ForEach-Object { "line $($_.Extent.StartLineNumber): $($_.Message)" }
        throw "parse errors in ${Path}:`n$($lines -join "`n")"
    }
    return $tree
}

# Defines the script's top-level functions globally; nothing else of the script runs.
function Import-ScriptFunctions {
    param([string]$Path)
    $tree = Get-ScriptSyntaxTree -Path $Path
    $definitions = $tree.FindAll({
            param($node) $node -is [System.Management.Automation.Language.FunctionDefinitionAst]
        }, $false)
    foreach ($definition in $definitions) {
        Set-Item -Path ('function:global:' + $definition.Name) -Value $definition.Body.GetScriptBlock()
    }
}

# A toast shaped like Windows.UI.Notifications.UserNotification, as far as the script reads it.
function New-FakeToast {
    param(
        [long]$Created,
        [uint32]$Id = 1,
        [string]$AppUserModelId = 'Tencent.WeChat_abc!WeChat',
        [string]$DisplayName = 'WeChat',
        [object[]]$Texts = @('Alice', 'hello'),
        [switch]$NoGenericBinding
    )
    $elements = New-Object System.Collections.Generic.List[object]
    foreach ($text in $Texts) { $elements.Add([pscustomobject]@{ Text = $text }) }
    $binding = [pscustomobject]@{
        Elements = New-Object 'System.Collections.ObjectModel.ReadOnlyCollection[object]' (, $elements)
    }
    $binding | Add-Member -MemberType ScriptMethod -Name GetTextElements -Value { , $this.Elements }
    $visual = [pscustomobject]@{ Binding = $binding; HasGeneric = -not $NoGenericBinding }
    $visual | Add-Member -MemberType ScriptMethod -Name GetBinding -Value {
        param([string]$Template)
        if ($Template -ceq 'ToastGeneric' -and $this.HasGeneric) { return $this.Binding }
        return $null
    }
    # Toasts carry the local offset; the script must not depend on it.
    $time = [DateTimeOffset]::FromUnixTimeMilliseconds($Created).ToOffset([TimeSpan]::FromHours(8))
    return [pscustomobject]@{
        CreationTime = $time
        Id           = $Id
        AppInfo      = [pscustomobject]@{
            AppUserModelId = $AppUserModelId
            DisplayInfo    = [pscustomobject]@{ DisplayName = $DisplayName }
        }
        Notification = [pscustomobject]@{ Visual = $visual }
    }
}

function New-Monitor {
    param([string]$Name, [string]$Kind = 'direct')
    return [pscustomobject]@{ Name = $Name; Kind = $Kind }
}
