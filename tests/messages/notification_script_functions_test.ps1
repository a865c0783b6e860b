# The notification script's functions, loaded without its main block, driven with fake toasts
# shaped like UserNotification: the watch table, the filter tests in order, records and batches.
param([Parameter(Mandatory = $true)][string]$ScriptPath)

. (Join-Path $PSScriptRoot 'notification_script_test_support.ps1')
Import-ScriptFunctions -Path $ScriptPath

$T = [long]1700000000000

# Ids of the records that the script keeps from these toasts for these monitors.
function Get-KeptIds {
    param([object[]]$Toasts, [object[]]$Monitors, [long]$Since = 1)
    $table = New-WatchTable -Monitors $Monitors
    $records = Select-MessageRecords -Toasts $Toasts -Since $Since -WatchTable $table
    return , @($records | ForEach-Object { $_.id })
}

function Read-Request {
    param([string]$Line)
    return Read-MonitorRequest -Reader (New-Object System.IO.StringReader($Line))
}

Invoke-TestCase 'a name monitored twice is disabled, whatever its kinds' {
    $monitors = @((New-Monitor 'Alice' 'direct'), (New-Monitor 'Bob' 'direct'), (New-Monitor 'Alice' 'group'))
    $toasts = @(
        (New-FakeToast -Created $T -Id 1 -Texts 'Alice', 'hi'),
        (New-FakeToast -Created $T -Id 2 -Texts 'Bob', 'hi'))
    Assert-Equal @("$T-2") (Get-KeptIds $toasts $monitors)
}

Invoke-TestCase 'watch table keys are ordinal: case and width must match' {
    $monitors = @(New-Monitor 'Alice')
    foreach ($title in @('alice', 'ALICE', 'Ａlice')) {
        Assert-Equal @() (Get-KeptIds @(New-FakeToast -Created $T -Texts $title, 'hi') $monitors) "title '$title':"
    }
}

Invoke-TestCase 'toast titles are trimmed of Unicode white space before the lookup' {
    $monitors = @(New-Monitor 'Bob' 'group')
    foreach ($title in @('Bob ', ' Bob', "`tBob`r`n", "$([char]0x3000)Bob$([char]0x00A0)", "Bob$([char]0x2029)")) {
        $table = New-WatchTable -Monitors $monitors
        $records = Select-MessageRecords -Toasts @(New-FakeToast -Created $T -Texts $title, 'hi') -Since 1 -WatchTable $table
        Assert-Equal 1 $records.Count "title '$title':"
        Assert-Equal 'Bob' $records[0].conversation "title '$title':"
        Assert-Equal 'group' $records[0].kind "title '$title':"
    }
    # Zero-width space is not white space.
    $zeroWidth = "Bob$([char]0x200B)"
    Assert-Equal @() (Get-KeptIds @(New-FakeToast -Created $T -Texts $zeroWidth, 'hi') $monitors)
}

Invoke-TestCase 'a monitor name with a leading space never matches' {
    $monitors = @(New-Monitor ' Bob')
    foreach ($title in @(' Bob', 'Bob', '  Bob')) {
        Assert-Equal @() (Get-KeptIds @(New-FakeToast -Created $T -Texts $title, 'hi') $monitors) "title '$title':"
    }
}

Invoke-TestCase 'WeChat is recognised by its AppUserModelId segment or exact display name' {
    $cases = @(
        @('Tencent.WeChat_abc!WeChat', 'Other', $true),
        @('mywechattool', 'Chat', $false),
        @('WeChat', 'Other', $true),
        @('TENCENTWEIXIN', 'Other', $true),
        @('com.tencent.weixin', 'Other', $true),
        @('weixin!App', 'Other', $true),
        @('C:\Program Files\Tencent\WeChat\WeChat.exe', 'Other', $true),
        @('Tencent.WeChatHelper', 'Other', $false),
        @('wechat-helper', 'Other', $false),
        @('Tencent_WeChat', 'Other', $false),
        @('Some.App', '微信', $true),
        @('Some.App', 'WeChat', $true),
        @('Some.App', 'Weixin', $true),
        @('Some.App', 'wechat', $false),
        @('Some.App', 'WeChat ', $false),
        @('', '', $false))
    foreach ($case in $cases) {
        $appInfo = [pscustomobject]@{
            AppUserModelId = $case[0]
            DisplayInfo    = [pscustomobject]@{ DisplayName = $case[1] }
        }
        Assert-Equal $case[2] (Test-WeChatApp -AppInfo $appInfo) "app '$($case[0])' named '$($case[1])':"
    }
    $toasts = @(
        (New-FakeToast -Created $T -Id 1 -AppUserModelId 'Tencent.WeChat_abc!WeChat' -DisplayName 'X'),
        (New-FakeToast -Created $T -Id 2 -AppUserModelId 'mywechattool' -DisplayName 'Chat'))
    Assert-Equal @("$T-1") (Get-KeptIds $toasts @(New-Monitor 'Alice'))
}

Invoke-TestCase 'a toast needs the ToastGeneric binding with exactly two text elements' {
    $monitors = @(New-Monitor 'Alice')
    $toasts = @(
        (New-FakeToast -Created $T -Id 1 -Texts 'Alice', 'hi' -NoGenericBinding),
        (New-FakeToast -Created $T -Id 2 -Texts @('Alice')),
        (New-FakeToast -Created $T -Id 3 -Texts 'Alice', 'hi', 'more'),
        (New-FakeToast -Created $T -Id 4 -Texts @()),
        (New-FakeToast -Created $T -Id 5 -Texts 'Alice', 'hi'))
    Assert-Equal @("$T-5") (Get-KeptIds $toasts $monitors)
}

Invoke-TestCase 'blank and over-long bodies are skipped; length counts UTF-16 units' {
    $emoji = [char]::ConvertFromUtf32(0x1F600)
    $cases = @(
        @('', $false),
        @($null, $false),
        @('   ', $false),
        @("`t`r`n", $false),
        @("$([char]0x3000)$([char]0x2028)", $false),
        @("$([char]0x200B)", $true),
        @(('x' * 20000), $true),
        @(('x' * 20001), $false),
        @(($emoji * 10000), $true),
        @(($emoji * 10000 + 'x'), $false))
    foreach ($case in $cases) {
        $kept = (Get-KeptIds @(New-FakeToast -Created $T -Texts 'Alice', $case[0]) @(New-Monitor 'Alice')).Count -eq 1
        $shown = "$($case[0])"
        if ($shown.Length -gt 12) { $shown = $shown.Substring(0, 12) + "... ($($shown.Length) units)" }
        Assert-Equal $case[1] $kept "body '$shown':"
    }
}

Invoke-TestCase 'placeholder bodies are skipped, also before one final line feed' {
    $placeholders = @('[图片]', '[语音]', '[视频]', '[文件]', '你收到了一条新消息')
    $cases = New-Object System.Collections.Generic.List[object]
    foreach ($p in $placeholders) {
        $cases.Add(@($p, $false))
        $cases.Add(@("$p`n", $false))
        $cases.Add(@("$p`n`n", $true))
        $cases.Add(@("$p`r`n", $true))
        $cases.Add(@(" $p", $true))
    }
    $cases.Add(@('[图片] word', $true))
    $cases.Add(@('图片', $true))
    foreach ($case in $cases) {
        $kept = (Get-KeptIds @(New-FakeToast -Created $T -Texts 'Alice', $case[0]) @(New-Monitor 'Alice')).Count -eq 1
        Assert-Equal $case[1] $kept "body '$($case[0] -replace "`r", '\r' -replace "`n", '\n')':"
    }
}

Invoke-TestCase 'a toast created exactly at since is kept, one millisecond earlier skipped' {
    $toasts = @(
        (New-FakeToast -Created ($T - 1) -Id 1),
        (New-FakeToast -Created $T -Id 2),
        (New-FakeToast -Created ($T + 1) -Id 3))
    Assert-Equal @("$T-2", "$($T + 1)-3") (Get-KeptIds $toasts @(New-Monitor 'Alice') -Since $T)
}

Invoke-TestCase 'an until bound keeps only toasts created before it' {
    $toasts = @(
        (New-FakeToast -Created $T -Id 1),
        (New-FakeToast -Created ($T + 1) -Id 2),
        (New-FakeToast -Created ($T + 2) -Id 3))
    $table = New-WatchTable -Monitors @(New-Monitor 'Alice')
    $records = Select-MessageRecords -Toasts $toasts -Since $T -Until ($T + 2) -WatchTable $table
    Assert-Equal @("$T-1", "$($T + 1)-2") @($records | ForEach-Object { $_.id })
    $none = Select-MessageRecords -Toasts $toasts -Since $T -Until $T -WatchTable $table
    Assert-Equal 0 @($none).Count
}

Invoke-TestCase 'records come oldest first; equal times keep the platform order' {
    # Enough equal times that an unstable sort (insertion sort only below 17 items) shows.
    $toasts = New-Object System.Collections.Generic.List[object]
    $toasts.Add((New-FakeToast -Created ($T + 20) -Id 1000))
    for ($i = 0; $i -lt 40; $i++) { $toasts.Add((New-FakeToast -Created ($T + 10) -Id $i)) }
    $toasts.Add((New-FakeToast -Created $T -Id 2000))
    $expected = @("$T-2000") + @(for ($i = 0; $i -lt 40; $i++) { "$($T + 10)-$i" }) + @("$($T + 20)-1000")
    Assert-Equal $expected (Get-KeptIds $toasts.ToArray() @(New-Monitor 'Alice'))
}

Invoke-TestCase 'a record carries the toast, the watched name, its kind and the untrimmed body' {
    $toast = New-FakeToast -Created $T -Id 4294967295 -AppUserModelId 'Tencent.WeChat_abc!WeChat' `
        -Texts ' 群聊 ', ' <b>"hi"</b> & 你好 '
    $table = New-WatchTable -Monitors @(New-Monitor '群聊' 'group')
    $records = Select-MessageRecords -Toasts @($toast) -Since $T -WatchTable $table
    $json = ConvertTo-MessageBatch -Status 'ok' -Messages $records
    $batch = $json | ConvertFrom-Json
    Assert-Equal 1 @($batch.messages).Count
    $record = $batch.messages[0]
    Assert-Equal "$T-4294967295" $record.id
    Assert-Equal 'Tencent.WeChat_abc!WeChat' $record.account
    Assert-Equal '群聊' $record.conversation
    Assert-Equal 'group' $record.kind
    Assert-Equal ' <b>"hi"</b> & 你好 ' $record.text
    Assert-True ($json -cmatch ('"created":' + $T + '[,}]')) "created is a JSON integer in $json"
    $keys = @($record.PSObject.Properties | ForEach-Object { $_.Name } | Sort-Object)
    Assert-Equal @('account', 'conversation', 'created', 'id', 'kind', 'text') $keys
}

Invoke-TestCase 'the batch holds the 100 oldest of 150 records' {
    $toasts = @(for ($i = 149; $i -ge 0; $i--) { New-FakeToast -Created ($T + $i) -Id $i })
    $table = New-WatchTable -Monitors @(New-Monitor 'Alice')
    $records = Select-MessageRecords -Toasts $toasts -Since 1 -WatchTable $table
    $batch = ConvertTo-MessageBatch -Status 'ok' -Messages $records | ConvertFrom-Json
    Assert-Equal 'ok' $batch.status
    $expected = @(for ($i = 0; $i -lt 100; $i++) { "$($T + $i)-$i" })
    Assert-Equal $expected @($batch.messages | ForEach-Object { $_.id })
}

Invoke-TestCase 'batches print compact, with one record or none still as an array' {
    Assert-Equal '{"status":"unavailable","messages":[]}' (ConvertTo-MessageBatch -Status 'unavailable')
    Assert-Equal '{"status":"ok","messages":[]}' (ConvertTo-MessageBatch -Status 'ok' -Messages @())
    $table = New-WatchTable -Monitors @(New-Monitor 'Alice')
    $one = Select-MessageRecords -Toasts @(New-FakeToast -Created $T -Id 7) -Since 1 -WatchTable $table
    $json = ConvertTo-MessageBatch -Status 'ok' -Messages $one
    $expected = '{"status":"ok","messages":[{"id":"' + $T + '-7","account":"Tencent.WeChat_abc!WeChat",' +
        '"conversation":"Alice","kind":"direct","text":"hello","created":' + $T + '}]}'
    Assert-Equal $expected $json
    $none = Select-MessageRecords -Toasts @() -Since 1 -WatchTable $table
    Assert-Equal '{"status":"ok","messages":[]}' (ConvertTo-MessageBatch -Status 'ok' -Messages $none)
}

Invoke-TestCase 'the request line is read as UTF-8 JSON with names untrimmed' {
    $request = Read-Request '{"since":1700000000000,"monitors":[{"name":" 张三 ","kind":"direct"},{"name":"Team","kind":"group"}]}'
    Assert-Equal $T $request.Since
    Assert-Equal @(' 张三 ', 'Team') @($request.Monitors | ForEach-Object { $_.Name })
    Assert-Equal @('direct', 'group') @($request.Monitors | ForEach-Object { $_.Kind })
    $single = Read-Request '{"since":5,"monitors":[{"name":"A","kind":"direct"}]}'
    Assert-Equal 1 @($single.Monitors).Count
    # No bound unless one is given; a null one is none.
    Assert-Equal ([long]::MaxValue) $request.Until
    Assert-Equal ([long]::MaxValue) (Read-Request '{"since":5,"until":null,"monitors":[]}').Until
    Assert-Equal ($T + 9) (Read-Request ('{"since":5,"until":' + ($T + 9) + ',"monitors":[]}')).Until
    Assert-Equal ([long]7) (Read-Request '{"since":5,"until":7,"monitors":[]}').Until
}

Invoke-TestCase 'a malformed request line is an error' {
    $lines = @('', 'not json', '[]', '42', '"text"', '{"monitors":[]}', '{"since":1}',
        '{"since":"1","monitors":[]}', '{"since":1.5,"monitors":[]}', '{"since":1,"monitors":{}}',
        '{"since":1,"monitors":[null]}', '{"since":1,"monitors":[{"name":1,"kind":"direct"}]}',
        '{"since":1,"monitors":[{"name":"A"}]}', '{"since":1,"until":"2","monitors":[]}',
        '{"since":1,"until":2.5,"monitors":[]}')
    foreach ($line in $lines) {
        Assert-Throws { Read-Request $line } -Because "line '$line':"
    }
}

Invoke-TestCase 'the toast read gives up after its wait with the timeout error' {
    $pending = New-Object 'System.Threading.Tasks.TaskCompletionSource[object]'
    Assert-Throws { Wait-ToastRead -Task $pending.Task -TimeoutMilliseconds 50 } -MessageLike 'Notification read timed out'
    $list = New-Object 'System.Collections.Generic.List[object]'
    $done = [System.Threading.Tasks.Task]::FromResult([object]$list)
    $result = Wait-ToastRead -Task $done -TimeoutMilliseconds 50
    Assert-True ([object]::ReferenceEquals($list, $result)) 'an empty list comes back as the list itself'
    $failed = [System.Threading.Tasks.Task]::FromException([System.InvalidOperationException]::new('platform'))
    Assert-Throws { Wait-ToastRead -Task $failed -TimeoutMilliseconds 50 } -MessageLike '*platform*'
}

# The platform steps replaced by fakes, to follow the read from the request line to the batch.
$global:FakeAccess = 'Allowed'
$global:FakeToasts = @()
$global:ToastReads = 0
function global:Get-NotificationListener {
    $listener = [pscustomobject]@{}
    $listener | Add-Member -MemberType ScriptMethod -Name GetAccessStatus -Value { $global:FakeAccess }
    return $listener
}
function global:Read-ToastNotifications {
    param($Listener, [int]$TimeoutMilliseconds)
    $global:ToastReads++
    Assert-Equal 3000 $TimeoutMilliseconds 'the platform wait'
    return , $global:FakeToasts
}

Invoke-TestCase 'denied access gives the permission batch without reading toasts' {
    foreach ($status in @('Denied', 'Unspecified', 'allowed')) {
        $global:FakeAccess = $status
        $global:ToastReads = 0
        $json = Invoke-NotificationRead -Reader (New-Object System.IO.StringReader('{"since":1,"monitors":[{"name":"Alice","kind":"direct"}]}'))
        Assert-Equal '{"status":"permission","messages":[]}' $json "status '$status':"
        Assert-Equal 0 $global:ToastReads "status '$status':"
    }
}

Invoke-TestCase 'an allowed read filters the toasts into an ok batch' {
    $global:FakeAccess = 'Allowed'
    $global:FakeToasts = @(
        (New-FakeToast -Created ($T + 5) -Id 2 -Texts '李四', '在吗'),
        (New-FakeToast -Created ($T - 5) -Id 1 -Texts '李四', 'too old'),
        (New-FakeToast -Created ($T + 1) -Id 3 -Texts 'Stranger', 'hi'))
    $line = '{"since":' + $T + ',"monitors":[{"name":"李四","kind":"direct"}]}'
    $batch = Invoke-NotificationRead -Reader (New-Object System.IO.StringReader($line)) | ConvertFrom-Json
    Assert-Equal 'ok' $batch.status
    Assert-Equal @("$($T + 5)-2") @($batch.messages | ForEach-Object { $_.id })
    Assert-Equal '在吗' $batch.messages[0].text
}

Complete-TestRun

Invoke-TestCase 'a read with an until bound leaves out the toasts from it on' {
    $global:FakeAccess = 'Allowed'
    $global:FakeToasts = @(
        (New-FakeToast -Created ($T + 5) -Id 2 -Texts '李四', 'later'),
        (New-FakeToast -Created ($T + 1) -Id 1 -Texts '李四', 'earlier'))
    $line = '{"since":' + $T + ',"until":' + ($T + 5) + ',"monitors":[{"name":"李四","kind":"direct"}]}'
    $batch = Invoke-NotificationRead -Reader (New-Object System.IO.StringReader($line)) | ConvertFrom-Json
    Assert-Equal @("$($T + 1)-1") @($batch.messages | ForEach-Object { $_.id })
}
