# The recognition script's functions, loaded without its main block, with stand-ins for the
# Windows Runtime objects it uses (decoder, bitmap, engine, result lines): line joining, CJK space
# removal, scaling, no engine, and an error in the middle.
param([Parameter(Mandatory = $true)][string]$ScriptPath)

. (Join-Path $PSScriptRoot '../messages/notification_script_test_support.ps1')
Import-ScriptFunctions -Path $ScriptPath

function New-FakeLines {
    param([string[]]$Texts)
    return , @($Texts | ForEach-Object { [pscustomobject]@{ Text = $_ } })
}

# Replaces the script's Windows Runtime calls with stand-ins: a decoder of the given size, an
# engine answering the given lines (or none), and operations that are already complete.
function Use-FakeRuntime {
    param([int]$Width = 800, [int]$Height = 600, [string[]]$Lines = @(), [switch]$NoEngine,
        [switch]$NoDecoder, [switch]$FailRecognition, [int]$Limit = 2600)
    $script:Calls = New-Object System.Collections.Generic.List[string]
    $decoder = [pscustomobject]@{ PixelWidth = $Width; PixelHeight = $Height }
    $decoder | Add-Member -MemberType ScriptMethod -Name GetSoftwareBitmapAsync -Value {
        $script:Calls.Add("full $($this.PixelWidth)x$($this.PixelHeight)")
        return [pscustomobject]@{ Width = $this.PixelWidth; Height = $this.PixelHeight }
    }
    $engine = [pscustomobject]@{ Lines = (New-FakeLines $Lines); Fail = [bool]$FailRecognition }
    $engine | Add-Member -MemberType ScriptMethod -Name RecognizeAsync -Value {
        param($Bitmap)
        if ($this.Fail) { throw 'The recognizer stopped' }
        $script:Calls.Add("recognize $($Bitmap.Width)x$($Bitmap.Height)")
        return [pscustomobject]@{ Lines = $this.Lines }
    }
    $global:FakeDecoder = if ($NoDecoder) { $null } else { $decoder }
    $global:FakeEngine = if ($NoEngine) { $null } else { $engine }
    $global:FakeLimit = $Limit
    Set-Item function:global:Import-WindowsRuntime -Value { }
    Set-Item function:global:Open-ImageDecoder -Value { param([byte[]]$Bytes) return $global:FakeDecoder }
    Set-Item function:global:New-OcrEngine -Value { return $global:FakeEngine }
    Set-Item function:global:Get-OcrLimit -Value { return $global:FakeLimit }
    Set-Item function:global:Wait-Operation -Value { param($Operation, [string]$ResultType) return , $Operation }
    Set-Item function:global:Invoke-ScaledRead -Value {
        param($Decoder, [int]$Width, [int]$Height)
        $script:Calls.Add("scaled ${Width}x${Height}")
        return [pscustomobject]@{ Width = $Width; Height = $Height }
    }
}

function Get-Answer {
    param([string]$Line = 'iVBORw0KGgo=')
    return Get-RecognitionAnswer -Reader (New-Object System.IO.StringReader($Line + "`n"))
}

Invoke-TestCase 'spaces between CJK characters are removed, Latin words keep theirs' {
    $cases = @(
        @('今 天 下 午', '今天下午'),
        @('你 好 ， 世 界 ！', '你好，世界！'),
        @('Meeting at 3 pm', 'Meeting at 3 pm'),
        @('会议 Room 402 号 房', '会议 Room 402 号房'),
        @('日本語 の テキスト', '日本語のテキスト'),
        @('한국어 문장', '한국어 문장'))
    foreach ($case in $cases) {
        Assert-Equal $case[1] (Remove-CjkSpaces -Text $case[0]) "line '$($case[0])':"
    }
}

Invoke-TestCase 'lines are trimmed, cleaned, joined by a line feed, and blank ones left out' {
    $lines = New-FakeLines @(' 第 一 行 ', '', '   ', 'second line', '第 三')
    Assert-Equal "第一行`nsecond line`n第三" (Join-RecognisedLines -Lines $lines)
    Assert-Equal '' (Join-RecognisedLines -Lines @())
}

Invoke-TestCase 'a picture beyond the recognizer limit is scaled down in proportion' {
    $cases = @(
        @(800, 600, 2600, $null),
        @(2600, 2600, 2600, $null),
        @(5200, 1000, 2600, '2600x500'),
        @(1000, 5200, 2600, '500x2600'),
        @(2601, 10, 2600, '2600x9'),
        @(10000, 3, 2600, '2600x1'))
    foreach ($case in $cases) {
        $size = Get-ScaledSize -Width $case[0] -Height $case[1] -Limit $case[2]
        $got = if ($null -eq $size) { $null } else { "$($size.Width)x$($size.Height)" }
        Assert-Equal $case[3] $got "$($case[0])x$($case[1]):"
    }
    Use-FakeRuntime -Width 5200 -Height 1000 -Lines @('大 图')
    Assert-Equal '{"status":"ok","text":"大图"}' (Get-Answer)
    Assert-Equal @('scaled 2600x500', 'recognize 2600x500') $script:Calls.ToArray()
    Use-FakeRuntime -Width 1920 -Height 1080 -Lines @('小 图', 'Small picture')
    Assert-Equal '{"status":"ok","text":"小图\nSmall picture"}' (Get-Answer)
    Assert-Equal @('full 1920x1080', 'recognize 1920x1080') $script:Calls.ToArray()
}

Invoke-TestCase 'each outcome prints its status' {
    Use-FakeRuntime -NoEngine
    Assert-Equal '{"status":"unavailable","text":""}' (Get-Answer)
    Use-FakeRuntime -NoDecoder
    Assert-Equal '{"status":"invalid","text":""}' (Get-Answer)
    Use-FakeRuntime -Width 10001 -Height 20
    Assert-Equal '{"status":"too_large","text":""}' (Get-Answer)
    Use-FakeRuntime -Width 10000 -Height 10000 -Lines @()
    Assert-Equal '{"status":"ok","text":""}' (Get-Answer)
    # The size is judged before the engine is asked for.
    Use-FakeRuntime -Width 20000 -Height 20000 -NoEngine
    Assert-Equal '{"status":"too_large","text":""}' (Get-Answer)
}

Invoke-TestCase 'an error in the middle prints status failed' {
    Use-FakeRuntime -Lines @('x') -FailRecognition
    Assert-Equal '{"status":"failed","text":""}' (Get-Answer)
    Use-FakeRuntime -Lines @('x')
    Assert-Equal '{"status":"failed","text":""}' (Get-Answer -Line 'not base64!')
    Assert-Equal '{"status":"failed","text":""}' (Get-Answer -Line '')
    Set-Item function:global:Import-WindowsRuntime -Value { throw 'Windows Runtime not here' }
    Assert-Equal '{"status":"failed","text":""}' (Get-Answer)
}

Invoke-TestCase 'the script parses, with its main block last' {
    $tree = Get-ScriptSyntaxTree -Path $ScriptPath
    $last = $tree.EndBlock.Statements[$tree.EndBlock.Statements.Count - 1]
    Assert-Equal 'exit 0' $last.Extent.Text
}

Complete-TestRun
