# The notification script parses with PowerShell's own parser and uses only what Windows
# PowerShell 5.1 (the production host) has; PowerShell 7 would accept more.
param([Parameter(Mandatory = $true)][string]$ScriptPath)

. (Join-Path $PSScriptRoot 'notification_script_test_support.ps1')

function Find-Nodes {
    param($Tree, [scriptblock]$Predicate)
    return @($Tree.FindAll($Predicate, $true))
}

function Format-Nodes {
    param($Nodes)
    return ($Nodes | ForEach-Object { "line $($_.Extent.StartLineNumber): $($_.Extent.Text)" }) -join '; '
}

Invoke-TestCase 'script parses without errors' {
    $null = Get-ScriptSyntaxTree -Path $ScriptPath
}

$tree = $null
try { $tree = Get-ScriptSyntaxTree -Path $ScriptPath } catch { }

Invoke-TestCase 'no syntax that Windows PowerShell 5.1 lacks' {
    $newer = Find-Nodes $tree {
        param($n)
        $n.GetType().Name -in @('TernaryExpressionAst', 'PipelineChainAst') -or
        ($n -is [System.Management.Automation.Language.BinaryExpressionAst] -and
            $n.Operator -eq 'QuestionQuestion') -or
        ($n -is [System.Management.Automation.Language.AssignmentStatementAst] -and
            $n.Operator -eq 'QuestionQuestionEquals') -or
        (($n -is [System.Management.Automation.Language.MemberExpressionAst] -or
            $n -is [System.Management.Automation.Language.IndexExpressionAst]) -and $n.NullConditional) -or
        ($n -is [System.Management.Automation.Language.ScriptBlockAst] -and $null -ne $n.CleanBlock)
    }
    Assert-Equal 0 $newer.Count (Format-Nodes $newer)
}

Invoke-TestCase 'only commands and parameters that Windows PowerShell 5.1 has' {
    $own = @(Find-Nodes $tree {
            param($n) $n -is [System.Management.Automation.Language.FunctionDefinitionAst]
        } | ForEach-Object { $_.Name })
    $known = @('Add-Type', 'ConvertFrom-Json', 'ConvertTo-Json', 'New-Object', 'Remove-TypeData',
        'Select-Object', 'Sort-Object', 'Where-Object')
    # Parameters that PowerShell 6+ added to the cmdlets above.
    $newerParameters = @('AsHashtable', 'Depth:ConvertFrom-Json', 'NoEnumerate:ConvertFrom-Json',
        'EscapeHandling', 'AsArray', 'Stable', 'Top', 'Bottom', 'SkipIndex', 'CaseInsensitive')
    $commands = Find-Nodes $tree { param($n) $n -is [System.Management.Automation.Language.CommandAst] }
    foreach ($command in $commands) {
        $name = $command.GetCommandName()
        Assert-True ($name -cin ($known + $own)) "command '$name' at line $($command.Extent.StartLineNumber)"
        foreach ($element in $command.CommandElements) {
            if ($element -isnot [System.Management.Automation.Language.CommandParameterAst]) { continue }
            $parameter = $element.ParameterName
            Assert-True (-not ($parameter -in $newerParameters -or "${parameter}:$name" -in $newerParameters)) `
                "$name -$parameter at line $($command.Extent.StartLineNumber)"
        }
    }
}

Invoke-TestCase 'top level holds only functions and the guarded main block' {
    $statements = $tree.EndBlock.Statements
    $loose = @($statements | Where-Object {
            $_ -isnot [System.Management.Automation.Language.FunctionDefinitionAst] -and
            $_ -isnot [System.Management.Automation.Language.TryStatementAst] -and
            $_ -isnot [System.Management.Automation.Language.AssignmentStatementAst] -and
            $_ -isnot [System.Management.Automation.Language.ExitStatementAst] -and
            -not ($_ -is [System.Management.Automation.Language.PipelineAst] -and
                $_.Extent.Text -match '^Write-MessageBatch ')
        })
    Assert-Equal 0 $loose.Count (Format-Nodes $loose)
    $guarded = @($statements | Where-Object { $_ -is [System.Management.Automation.Language.TryStatementAst] })
    Assert-Equal 1 $guarded.Count 'one error handler around the main block'
    Assert-True ($guarded[0].Body.Extent.Text -match 'Invoke-NotificationRead') 'main block inside the handler'
    Assert-Equal 'exit 0' $statements[-1].Extent.Text 'last statement'
}

Complete-TestRun
