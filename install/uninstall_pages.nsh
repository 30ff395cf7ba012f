; The uninstaller's page callbacks: the confirmation page's check box for the options and its wider
; Uninstall button.

Function un.ConfirmPageShow
    Call un.FitConfirmText
    Call un.WidenUninstallButton
    Call un.AddDeleteSettingsBox
FunctionEnd

Function un.ConfirmPageLeave
    ${NSD_GetState} $DeleteSettingsBox $R0
    ${If} $R0 == ${BST_CHECKED}
        StrCpy $DeleteSettings 1
    ${Else}
        StrCpy $DeleteSettings 0
    ${EndIf}
    Call un.RestoreUninstallButton
FunctionEnd

; The stock label above the folder is as high as three lines of the stock font, fewer than the text
; takes in the page's font, which cut its last line: the label gets the height its text needs, and the
; folder's label and field (and the check box placed below them later) move down by what it grew.
!define SUFIMA_DT_CALCRECT_WORDBREAK 0x410
!define SUFIMA_SWP_NOZORDER_NOACTIVATE 0x14
Function un.FitConfirmText
    System::Call '*(i, i, i, i) p .R1'
    System::Call 'user32::GetWindowRect(p $mui.UnConfirmPage.Text, p R1)'
    System::Call 'user32::MapWindowPoints(p 0, p $mui.UnConfirmPage, p R1, i 2)'
    System::Call '*$R1(i .R2, i .R3, i .R4, i .R5)'
    IntOp $R4 $R4 - $R2
    IntOp $R5 $R5 - $R3
    System::Call '*$R1(i 0, i 0, i R4, i 0)'
    System::Call 'user32::GetDC(p $mui.UnConfirmPage.Text) p .R6'
    SendMessage $mui.UnConfirmPage.Text ${WM_GETFONT} 0 0 $R7
    System::Call 'gdi32::SelectObject(p R6, p R7) p .R7'
    System::Call 'user32::GetWindowTextW(p $mui.UnConfirmPage.Text, w .R8, i ${NSIS_MAX_STRLEN}) i'
    System::Call 'user32::DrawTextW(p R6, w R8, i -1, p R1, i ${SUFIMA_DT_CALCRECT_WORDBREAK}) i'
    System::Call 'gdi32::SelectObject(p R6, p R7)'
    System::Call 'user32::ReleaseDC(p $mui.UnConfirmPage.Text, p R6)'
    System::Call '*$R1(i, i, i, i .R6)'
    ${If} $R6 > $R5
        System::Call 'user32::SetWindowPos(p $mui.UnConfirmPage.Text, p 0, i R2, i R3, i R4, i R6, i ${SUFIMA_SWP_NOZORDER_NOACTIVATE})'
        IntOp $R6 $R6 - $R5
        ${ForEach} $R8 0 1 + 1
            ${If} $R8 == 0
                StrCpy $R9 $mui.UnConfirmPage.DirectoryText
            ${Else}
                StrCpy $R9 $mui.UnConfirmPage.Directory
            ${EndIf}
            System::Call 'user32::GetWindowRect(p R9, p R1)'
            System::Call 'user32::MapWindowPoints(p 0, p $mui.UnConfirmPage, p R1, i 2)'
            System::Call '*$R1(i .R2, i .R3, i .R4, i .R5)'
            IntOp $R3 $R3 + $R6
            IntOp $R4 $R4 - $R2
            IntOp $R5 $R5 - $R3
            IntOp $R5 $R5 + $R6
            System::Call 'user32::SetWindowPos(p R9, p 0, i R2, i R3, i R4, i R5, i ${SUFIMA_SWP_NOZORDER_NOACTIVATE})'
        ${Next}
    ${EndIf}
    System::Free $R1
FunctionEnd

; The stock page has no place for a choice: the check box (and, for all users, whose options it means)
; goes below the folder, as wide as the page, in the page's font.
!define SUFIMA_DELETE_SETTINGS_ID 1210
!define SM_CXMENUCHECK 71
!define /math SUFIMA_CHILD_STYLE ${WS_CHILD} | ${WS_VISIBLE}
!define /math SUFIMA_CHECK_BOX_STYLE ${SUFIMA_CHILD_STYLE} | ${WS_TABSTOP}
!define /redef /math SUFIMA_CHECK_BOX_STYLE ${SUFIMA_CHECK_BOX_STYLE} | ${BS_AUTOCHECKBOX}
Function un.AddDeleteSettingsBox
    System::Call '*(i, i, i, i) p .R1'
    System::Call 'user32::GetWindowRect(p $mui.UnConfirmPage.Directory, p R1)'
    System::Call 'user32::MapWindowPoints(p 0, p $mui.UnConfirmPage, p R1, i 2)'
    System::Call '*$R1(i .R2, i .R3, i .R4, i .R5)'
    System::Call 'user32::GetClientRect(p $mui.UnConfirmPage, p R1)'
    System::Call '*$R1(i, i, i .R6, i)'
    System::Free $R1
    ; One line of the edit box's height below it, and the note just under the box.
    IntOp $R7 $R5 - $R3
    IntOp $R3 $R5 + $R7
    SendMessage $mui.UnConfirmPage ${WM_GETFONT} 0 0 $R8
    System::Call 'user32::CreateWindowExW(i 0, w "BUTTON", w "$(DeleteSettings)", i ${SUFIMA_CHECK_BOX_STYLE}, i 0, i R3, i R6, i R7, p $mui.UnConfirmPage, p ${SUFIMA_DELETE_SETTINGS_ID}, p 0, p 0) p .R0'
    StrCpy $DeleteSettingsBox $R0
    SendMessage $R0 ${WM_SETFONT} $R8 1
    ${If} $DeleteSettings == 1
        ${NSD_Check} $R0
    ${EndIf}
    ${If} $SUFIMA_ALL_USERS == 1
        IntOp $R3 $R3 + $R7
        IntOp $R7 $R7 * 2
        ; Under the box's text rather than its square.
        System::Call 'user32::GetSystemMetrics(i ${SM_CXMENUCHECK}) i .R2'
        IntOp $R2 $R2 + 4
        IntOp $R6 $R6 - $R2
        System::Call 'user32::CreateWindowExW(i 0, w "STATIC", w "$(DeleteSettingsAllUsers)", i ${SUFIMA_CHILD_STYLE}, i R2, i R3, i R6, i R7, p $mui.UnConfirmPage, p 0, p 0, p 0) p .R0'
        SendMessage $R0 ${WM_SETFONT} $R8 1
    ${EndIf}
FunctionEnd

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
