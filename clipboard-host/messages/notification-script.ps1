# Reads the WeChat toasts of watched conversations and prints one message batch as compact JSON.
# Runs in a hidden Windows PowerShell 5.1 child; the monitor request arrives as one JSON line on stdin.
# Keep it small: its Base64 UTF-16 form must fit on the Windows command line.

function Set-ConsoleEncoding {
    $utf8 = New-Object System.Text.UTF8Encoding($false)
    # A child started without a console cannot change code pages; stdin and stdout are
    # read and written as raw UTF-8 bytes anyway, so that failure is harmless.
    try { [Console]::InputEncoding = $utf8 } catch { }
    try { [Console]::OutputEncoding = $utf8 } catch { }
    # Windows PowerShell's extra Count member on arrays can make ConvertTo-Json print
    # an array as {"value":...,"Count":...}.
    try { Remove-TypeData -TypeName System.Array -ErrorAction Stop } catch { }
}

function New-StdinReader {
    $utf8 = New-Object System.Text.UTF8Encoding($false)
    return New-Object System.IO.StreamReader([Console]::OpenStandardInput(), $utf8, $false)
}

function Read-MonitorRequest {
    param([System.IO.TextReader]$Reader)
    $line = $Reader.ReadLine()
    if ([string]::IsNullOrWhiteSpace($line)) { throw 'Empty monitor request' }
    $request = ConvertFrom-Json -InputObject $line
    if ($null -eq $request) { throw 'Malformed monitor request' }
    $since = $request.PSObject.Properties['since']
    $list = $request.PSObject.Properties['monitors']
    if ($null -eq $since -or -not ($since.Value -is [int] -or $since.Value -is [long])) {
        throw 'Malformed monitor request'
    }
    # Optional: only toasts created before it count.
    $until = [long]::MaxValue
    $given = $request.PSObject.Properties['until']
    if ($null -ne $given -and $null -ne $given.Value) {
        if (-not ($given.Value -is [int] -or $given.Value -is [long])) { throw 'Malformed monitor request' }
        $until = [long]$given.Value
    }
    if ($null -eq $list -or $list.Value -isnot [array]) { throw 'Malformed monitor request' }
    $monitors = New-Object System.Collections.Generic.List[object]
    foreach ($entry in $list.Value) {
        if ($null -eq $entry) { throw 'Malformed monitor request' }
        $name = $entry.PSObject.Properties['name']
        $kind = $entry.PSObject.Properties['kind']
        if ($null -eq $name -or $name.Value -isnot [string] -or
            $null -eq $kind -or $kind.Value -isnot [string]) {
            throw 'Malformed monitor request'
        }
        $monitors.Add([pscustomobject]@{ Name = $name.Value; Kind = $kind.Value })
    }
    return [pscustomobject]@{ Since = [long]$since.Value; Until = $until; Monitors = $monitors.ToArray() }
}

function Get-NotificationListener {
    Add-Type -AssemblyName System.Runtime.WindowsRuntime
    $null = [Windows.UI.Notifications.Management.UserNotificationListener, Windows.UI.Notifications, ContentType = WindowsRuntime]
    $null = [Windows.UI.Notifications.UserNotification, Windows.UI.Notifications, ContentType = WindowsRuntime]
    $null = [Windows.UI.Notifications.NotificationKinds, Windows.UI.Notifications, ContentType = WindowsRuntime]
    return [Windows.UI.Notifications.Management.UserNotificationListener]::Current
}

function Test-NotificationAccess {
    param($Listener)
    return ([string]$Listener.GetAccessStatus()) -ceq 'Allowed'
}

function Wait-ToastRead {
    param([System.Threading.Tasks.Task]$Task, [int]$TimeoutMilliseconds)
    if (-not $Task.Wait($TimeoutMilliseconds)) { throw 'Notification read timed out' }
    return , $Task.Result
}

function Read-ToastNotifications {
    param($Listener, [int]$TimeoutMilliseconds)
    $generic = [System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
        $_.Name -eq 'AsTask' -and $_.IsGenericMethodDefinition -and
        $_.GetGenericArguments().Count -eq 1 -and $_.GetParameters().Count -eq 1 -and
        $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1'
    } | Select-Object -First 1
    if ($null -eq $generic) { throw 'AsTask not found' }
    $asTask = $generic.MakeGenericMethod([System.Collections.Generic.IReadOnlyList[Windows.UI.Notifications.UserNotification]])
    $operation = $Listener.GetNotificationsAsync([Windows.UI.Notifications.NotificationKinds]::Toast)
    $task = $asTask.Invoke($null, @($operation))
    return , (Wait-ToastRead -Task $task -TimeoutMilliseconds $TimeoutMilliseconds)
}

function New-WatchTable {
    param([object[]]$Monitors)
    $table = New-Object 'System.Collections.Generic.Dictionary[string,string]' ([System.StringComparer]::Ordinal)
    foreach ($monitor in $Monitors) {
        # A name given twice is ambiguous about its kind, so it is not watched at all.
        if ($table.ContainsKey($monitor.Name)) { $table[$monitor.Name] = '' }
        else { $table.Add($monitor.Name, $monitor.Kind) }
    }
    return , $table
}

function Test-WeChatApp {
    param($AppInfo)
    $options = [System.Text.RegularExpressions.RegexOptions]::IgnoreCase -bor
        [System.Text.RegularExpressions.RegexOptions]::CultureInvariant
    $pattern = '(^|[.!\\])(?:wechat|weixin|tencentwechat|tencentweixin)(?:$|[.!\\])'
    if ([regex]::IsMatch([string]$AppInfo.AppUserModelId, $pattern, $options)) { return $true }
    return @('微信', 'WeChat', 'Weixin') -ccontains [string]$AppInfo.DisplayInfo.DisplayName
}

function Test-PlaceholderText {
    param([string]$Text)
    return [regex]::IsMatch($Text, '^(\[图片\]|\[语音\]|\[视频\]|\[文件\]|你收到了一条新消息)$')
}

# The filter tests in their fixed order; returns the watched conversation and text, or $null.
function Get-WatchedToast {
    param($Toast, [long]$Created, [long]$Since, $WatchTable, [long]$Until = [long]::MaxValue)
    if ($Created -lt $Since -or $Created -ge $Until) { return $null }
    if (-not (Test-WeChatApp -AppInfo $Toast.AppInfo)) { return $null }
    $visual = $Toast.Notification.Visual
    if ($null -eq $visual) { return $null }
    $binding = $visual.GetBinding('ToastGeneric')
    if ($null -eq $binding) { return $null }
    $elements = @($binding.GetTextElements())
    if ($elements.Count -ne 2) { return $null }
    $title = ([string]$elements[0].Text).Trim()
    $kind = $null
    if (-not $WatchTable.TryGetValue($title, [ref]$kind) -or $kind -eq '') { return $null }
    $body = [string]$elements[1].Text
    if ([string]::IsNullOrWhiteSpace($body) -or $body.Length -gt 20000) { return $null }
    if (Test-PlaceholderText -Text $body) { return $null }
    return [pscustomobject]@{ Conversation = $title; Kind = $kind; Text = $body }
}

function New-MessageRecord {
    param($Toast, [long]$Created, $Watched)
    return [ordered]@{
        id           = [string]$Created + '-' + [string]$Toast.Id
        account      = [string]$Toast.AppInfo.AppUserModelId
        conversation = [string]$Watched.Conversation
        kind         = [string]$Watched.Kind
        text         = [string]$Watched.Text
        created      = $Created
    }
}

function Select-MessageRecords {
    param($Toasts, [long]$Since, $WatchTable, [long]$Until = [long]::MaxValue)
    $entries = New-Object System.Collections.Generic.List[object]
    foreach ($toast in $Toasts) {
        $created = $toast.CreationTime.ToUnixTimeMilliseconds()
        $entries.Add([pscustomobject]@{ Created = $created; Index = $entries.Count; Toast = $toast })
    }
    # Sort-Object is not stable: the index keeps the platform's order among equal times.
    $sorted = @($entries | Sort-Object -Property Created, Index)
    $records = New-Object System.Collections.Generic.List[object]
    foreach ($entry in $sorted) {
        $watched = Get-WatchedToast -Toast $entry.Toast -Created $entry.Created -Since $Since -Until $Until -WatchTable $WatchTable
        if ($null -ne $watched) {
            $records.Add((New-MessageRecord -Toast $entry.Toast -Created $entry.Created -Watched $watched))
        }
    }
    return , $records.ToArray()
}

function ConvertTo-MessageBatch {
    param([string]$Status, [object[]]$Messages)
    if ($null -eq $Messages) { $Messages = @() }
    if ($Messages.Count -gt 100) { $Messages = $Messages[0..99] }
    $batch = [ordered]@{ status = $Status; messages = $Messages }
    return ConvertTo-Json -InputObject $batch -Compress -Depth 4
}

function Write-MessageBatch {
    param([string]$Json)
    $bytes = (New-Object System.Text.UTF8Encoding($false)).GetBytes($Json + "`n")
    $stdout = [Console]::OpenStandardOutput()
    $stdout.Write($bytes, 0, $bytes.Length)
    $stdout.Flush()
}

function Invoke-NotificationRead {
    param([System.IO.TextReader]$Reader)
    $request = Read-MonitorRequest -Reader $Reader
    $listener = Get-NotificationListener
    if (-not (Test-NotificationAccess -Listener $listener)) {
        return ConvertTo-MessageBatch -Status 'permission'
    }
    $toasts = Read-ToastNotifications -Listener $listener -TimeoutMilliseconds 3000
    $watch = New-WatchTable -Monitors $request.Monitors
    $records = Select-MessageRecords -Toasts $toasts -Since $request.Since -Until $request.Until -WatchTable $watch
    return ConvertTo-MessageBatch -Status 'ok' -Messages $records
}

$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
try {
    Set-ConsoleEncoding
    $batch = Invoke-NotificationRead -Reader (New-StdinReader)
} catch {
    $batch = ConvertTo-MessageBatch -Status 'unavailable'
}
Write-MessageBatch -Json $batch
exit 0
