# Transcribes one screenshot with the Windows Runtime's text recognizer and prints one compact JSON
# object {"status":...,"text":...}. Runs in a hidden Windows PowerShell 5.1 child; the image arrives
# as one Base64 line on stdin. Keep it small: its Base64 UTF-16 form must fit on the command line.

function Set-ConsoleEncoding {
    $utf8 = New-Object System.Text.UTF8Encoding($false)
    # A child started without a console cannot change code pages; stdin and stdout are
    # read and written as raw UTF-8 bytes anyway, so that failure is harmless.
    try { [Console]::InputEncoding = $utf8 } catch { }
    try { [Console]::OutputEncoding = $utf8 } catch { }
}

function New-StdinReader {
    $utf8 = New-Object System.Text.UTF8Encoding($false)
    return New-Object System.IO.StreamReader([Console]::OpenStandardInput(), $utf8, $false)
}

function Read-ImageBytes {
    param([System.IO.TextReader]$Reader)
    $line = $Reader.ReadLine()
    if ([string]::IsNullOrWhiteSpace($line)) { throw 'Empty image' }
    return , [Convert]::FromBase64String($line.Trim())
}

function Import-WindowsRuntime {
    Add-Type -AssemblyName System.Runtime.WindowsRuntime
    $null = [Windows.Media.Ocr.OcrEngine, Windows.Foundation, ContentType = WindowsRuntime]
    $null = [Windows.Graphics.Imaging.BitmapDecoder, Windows.Graphics, ContentType = WindowsRuntime]
    $null = [Windows.Graphics.Imaging.SoftwareBitmap, Windows.Graphics, ContentType = WindowsRuntime]
}

# Waits for a Windows Runtime IAsyncOperation whose result has the named type.
function Wait-Operation {
    param($Operation, [string]$ResultType, [int]$TimeoutMilliseconds = 18000)
    $generic = [System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
        $_.Name -eq 'AsTask' -and $_.IsGenericMethodDefinition -and
        $_.GetGenericArguments().Count -eq 1 -and $_.GetParameters().Count -eq 1 -and
        $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1'
    } | Select-Object -First 1
    if ($null -eq $generic) { throw 'AsTask not found' }
    $task = $generic.MakeGenericMethod([type]$ResultType).Invoke($null, @($Operation))
    if (-not $task.Wait($TimeoutMilliseconds)) { throw 'Windows Runtime call timed out' }
    return , $task.Result
}

# The decoder of the image, its header read and nothing decoded yet; $null when no decoder reads it.
function Open-ImageDecoder {
    param([byte[]]$Bytes)
    $stream = [System.IO.WindowsRuntimeStreamExtensions]::AsRandomAccessStream(
        (New-Object System.IO.MemoryStream(, $Bytes)))
    try {
        return Wait-Operation ([Windows.Graphics.Imaging.BitmapDecoder]::CreateAsync($stream)) 'Windows.Graphics.Imaging.BitmapDecoder'
    } catch { return $null }
}

function New-OcrEngine { return [Windows.Media.Ocr.OcrEngine]::TryCreateFromUserProfileLanguages() }

function Get-OcrLimit { return [int][Windows.Media.Ocr.OcrEngine]::MaxImageDimension }

# The size that fits within Limit on both sides with the same proportions, or $null when it fits.
function Get-ScaledSize {
    param([int]$Width, [int]$Height, [int]$Limit)
    if ($Width -le $Limit -and $Height -le $Limit) { return $null }
    $scale = [Math]::Min($Limit / $Width, $Limit / $Height)
    return [pscustomobject]@{
        Width  = [Math]::Max(1, [Math]::Min($Limit, [int][Math]::Floor($Width * $scale)))
        Height = [Math]::Max(1, [Math]::Min($Limit, [int][Math]::Floor($Height * $scale)))
    }
}

function Invoke-ScaledRead {
    param($Decoder, [int]$Width, [int]$Height)
    $transform = New-Object Windows.Graphics.Imaging.BitmapTransform
    $transform.ScaledWidth = [uint32]$Width
    $transform.ScaledHeight = [uint32]$Height
    $transform.InterpolationMode = [Windows.Graphics.Imaging.BitmapInterpolationMode]::Fant
    return $Decoder.GetSoftwareBitmapAsync([Windows.Graphics.Imaging.BitmapPixelFormat]::Bgra8,
        [Windows.Graphics.Imaging.BitmapAlphaMode]::Premultiplied, $transform,
        [Windows.Graphics.Imaging.ExifOrientationMode]::IgnoreExifOrientation,
        [Windows.Graphics.Imaging.ColorManagementMode]::DoNotColorManage)
}

# The decoded picture, scaled down when the recognizer's limit asks; $null when it cannot be decoded.
function Read-SoftwareBitmap {
    param($Decoder, [int]$Limit)
    $size = Get-ScaledSize -Width $Decoder.PixelWidth -Height $Decoder.PixelHeight -Limit $Limit
    try {
        if ($null -eq $size) { $operation = $Decoder.GetSoftwareBitmapAsync() }
        else { $operation = Invoke-ScaledRead -Decoder $Decoder -Width $size.Width -Height $size.Height }
        return Wait-Operation $operation 'Windows.Graphics.Imaging.SoftwareBitmap'
    } catch { return $null }
}

# Windows sets a space between every two Chinese characters; words of Latin text keep theirs.
function Remove-CjkSpaces {
    param([string]$Text)
    $cjk = '[\u2E80-\u2FDF\u3001-\u303F\u3040-\u30FF\u31F0-\u31FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFE30-\uFE4F\uFF01-\uFF60]'
    return [regex]::Replace($Text, "(?<=$cjk)\s+(?=$cjk)", '')
}

function Join-RecognisedLines {
    param([object[]]$Lines)
    $kept = New-Object System.Collections.Generic.List[string]
    foreach ($line in $Lines) {
        $text = Remove-CjkSpaces -Text ([string]$line.Text).Trim()
        if ($text -ne '') { $kept.Add($text) }
    }
    return [string]::Join("`n", $kept.ToArray())
}

function ConvertTo-RecognitionAnswer {
    param([string]$Status, [string]$Text = '')
    return ConvertTo-Json -InputObject ([ordered]@{ status = $Status; text = $Text }) -Compress
}

function Invoke-Recognition {
    param([byte[]]$Bytes)
    $decoder = Open-ImageDecoder -Bytes $Bytes
    if ($null -eq $decoder) { return ConvertTo-RecognitionAnswer -Status 'invalid' }
    if ($decoder.PixelWidth -gt 10000 -or $decoder.PixelHeight -gt 10000) {
        return ConvertTo-RecognitionAnswer -Status 'too_large'
    }
    $engine = New-OcrEngine
    if ($null -eq $engine) { return ConvertTo-RecognitionAnswer -Status 'unavailable' }
    $bitmap = Read-SoftwareBitmap -Decoder $decoder -Limit (Get-OcrLimit)
    if ($null -eq $bitmap) { return ConvertTo-RecognitionAnswer -Status 'invalid' }
    $result = Wait-Operation ($engine.RecognizeAsync($bitmap)) 'Windows.Media.Ocr.OcrResult'
    return ConvertTo-RecognitionAnswer -Status 'ok' -Text (Join-RecognisedLines -Lines @($result.Lines))
}

# The answer to print: any error on the way is status "failed".
function Get-RecognitionAnswer {
    param([System.IO.TextReader]$Reader)
    try {
        $bytes = Read-ImageBytes -Reader $Reader
        Import-WindowsRuntime
        return Invoke-Recognition -Bytes $bytes
    } catch {
        return ConvertTo-RecognitionAnswer -Status 'failed'
    }
}

function Write-Answer {
    param([string]$Json)
    $bytes = (New-Object System.Text.UTF8Encoding($false)).GetBytes($Json + "`n")
    $stdout = [Console]::OpenStandardOutput()
    $stdout.Write($bytes, 0, $bytes.Length)
    $stdout.Flush()
}

$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
try { Set-ConsoleEncoding } catch { }
Write-Answer -Json (Get-RecognitionAnswer -Reader (New-StdinReader))
exit 0
