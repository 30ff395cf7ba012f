; The uninstaller's page callbacks: the confirmation page's wider Uninstall button.

; アンインストール(&U) is wider than the button made for the half-width text: on the first page, where
; there is no Back button, the button grows to the left, and it is put back when the page is left.
Var UninstallButtonLeft
Function un.WidenUninstallButton
    GetDlgItem $R0 $HWNDPARENT 1
    System::Call '*(i, i, i, i) p .R1'
    System::Call 'user32::GetWindowRect(p R0, p R1)'
    System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p R1, i 2)'
    System::Call '*$R1(i .R2, i .R3, i .R4, i .R5)'
    System::Free $R1
    StrCpy $UninstallButtonLeft $R2
    IntOp $R6 $R4 - $R2
    IntOp $R6 $R6 * 3
    IntOp $R6 $R6 / 5
    IntOp $R2 $R2 - $R6
    IntOp $R4 $R4 - $R2
    IntOp $R5 $R5 - $R3
    System::Call 'user32::SetWindowPos(p R0, p 0, i R2, i R3, i R4, i R5, i 0x14)'
FunctionEnd

Function un.RestoreUninstallButton
    GetDlgItem $R0 $HWNDPARENT 1
    System::Call '*(i, i, i, i) p .R1'
    System::Call 'user32::GetWindowRect(p R0, p R1)'
    System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p R1, i 2)'
    System::Call '*$R1(i .R2, i .R3, i .R4, i .R5)'
    System::Free $R1
    IntOp $R4 $R4 - $UninstallButtonLeft
    IntOp $R5 $R5 - $R3
    System::Call 'user32::SetWindowPos(p R0, p 0, i $UninstallButtonLeft, i R3, i R4, i R5, i 0x14)'
FunctionEnd
