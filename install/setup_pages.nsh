; The callbacks of the setup program's pages: the scope page, the already-installed page, the folder
; page, the progress page and the finish page.

; Says which version is installed, for whom and where, and what the button does to it. It comes after
; the scope page, which starts on the scope that holds the install, so the elevated copy shows it too.
Function PageReinstall
    ${If} $InstalledVersion == ""
        Abort
    ${EndIf}
    Call SetScopeWords
    ${VersionCompare} "$InstalledVersion" "${VERSION}" $R0
    ${If} $R0 == 0
        !insertmacro MUI_HEADER_TEXT "$(ReinstallTitle)" "$(ReinstallSubtitle)"
        StrCpy $R1 "$(ReinstallText)"
        StrCpy $R2 "$(ReinstallButton)"
    ${Else}
        !insertmacro MUI_HEADER_TEXT "$(UpdateTitle)" "$(UpdateSubtitle)"
        StrCpy $R1 "$(UpdateText)"
        StrCpy $R2 "$(UpdateButton)"
    ${EndIf}
    nsDialogs::Create 1018
    Pop $R0
    ${NSD_CreateLabel} 0 0 100% 100% "$R1"
    Pop $R0
    ; The folder page is skipped for an install that has its folder: then this button starts the work.
    ${If} $InstalledLocation != ""
        GetDlgItem $R0 $HWNDPARENT 1
        SendMessage $R0 ${WM_SETTEXT} 0 "STR:$R2"
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function SetScopeWords
    ${If} $SUFIMA_ALL_USERS == 1
        StrCpy $ScopeWords "$(ScopeWordsAll)"
    ${Else}
        StrCpy $ScopeWords "$(ScopeWordsUser)"
    ${EndIf}
FunctionEnd

Function ScopePage
    ${If} $Elevated == 1
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "$(ScopeTitle)" "$(ScopeSubtitle)"
    nsDialogs::Create 1018
    Pop $R0
    ${NSD_CreateRadioButton} 0 10u 100% 14u "$(ScopeUser)"
    Pop $ScopeUserButton
    ${NSD_CreateRadioButton} 0 34u 100% 14u "$(ScopeAll)"
    Pop $ScopeAllButton
    ${If} $SUFIMA_ALL_USERS == 1
        ${NSD_Check} $ScopeAllButton
    ${Else}
        ${NSD_Check} $ScopeUserButton
    ${EndIf}
    ; An install of one scope rules out the other: the page says which and offers only that one.
    ${If} $UserVersion != ""
        StrCpy $OtherVersion $UserVersion
        ${NSD_CreateLabel} 0 62u 100% 30u "$(ScopeHeldByUser)"
        Pop $R0
        EnableWindow $ScopeAllButton 0
    ${ElseIf} $MachineVersion != ""
        StrCpy $OtherVersion $MachineVersion
        ${NSD_CreateLabel} 0 62u 100% 30u "$(ScopeHeldByAll)"
        Pop $R0
        EnableWindow $ScopeUserButton 0
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ScopePageLeave
    ${NSD_GetState} $ScopeAllButton $R0
    ${If} $R0 == ${BST_CHECKED}
        StrCpy $SUFIMA_ALL_USERS 1
    ${Else}
        StrCpy $SUFIMA_ALL_USERS 0
    ${EndIf}
    Call ChooseScope
    Pop $R0
    ${If} $R0 != 0
        Abort
    ${EndIf}
    Call ElevateIfNeeded
FunctionEnd

Function DirectoryPagePre
    ; An update stays where the installed version is.
    ${If} $InstalledLocation != ""
        Abort
    ${EndIf}
    Call SetRequiredSize
FunctionEnd

; Stack out: 1 when this run replaces an older installed version.
Function IsUpdate
    Push $R0
    Push $R1
    StrCpy $R0 0
    ${If} $InstalledVersion != ""
        ${VersionCompare} "$InstalledVersion" "${VERSION}" $R1
        ${IfThen} $R1 == 2 ${|} StrCpy $R0 1 ${|}
    ${EndIf}
    Pop $R1
    Exch $R0
FunctionEnd

; An update says so while it runs, naming both versions.
Function ProgressPagePre
    Call IsUpdate
    Pop $R0
    ${If} $R0 == 1
        StrCpy $ProgressTitle "$(UpdatingTitle)"
        StrCpy $ProgressSubtitle "$(UpdatingSubtitle)"
        StrCpy $DoneTitle "$(UpdatedTitle)"
        StrCpy $DoneSubtitle "$(UpdatedSubtitle)"
        StrCpy $AbortedTitle "$(UpdateAbortedTitle)"
        StrCpy $AbortedSubtitle "$(UpdateAbortedSubtitle)"
    ${Else}
        StrCpy $ProgressTitle "$(InstallingTitle)"
        StrCpy $ProgressSubtitle "$(InstallingSubtitle)"
        StrCpy $DoneTitle "$(InstalledTitle)"
        StrCpy $DoneSubtitle "$(InstalledSubtitle)"
        StrCpy $AbortedTitle "$(InstallAbortedTitle)"
        StrCpy $AbortedSubtitle "$(InstallAbortedSubtitle)"
    ${EndIf}
FunctionEnd

; After an update, from which version to which, and where the changes are told.
Function FinishPagePre
    Call SetScopeWords
    Call IsUpdate
    Pop $R0
    ${If} $R0 == 1
        StrCpy $FinishTitle "$(UpdateFinishTitle)"
        StrCpy $FinishText "$(UpdateFinishText)"
    ${Else}
        StrCpy $FinishTitle "$(FinishTitle)"
        StrCpy $FinishText "$(FinishText)"
    ${EndIf}
FunctionEnd

; A folder typed in a way that NSIS did not take as written (it drops a / before $INSTDIR and
; .onVerifyInstDir see it), one picked for the other scope's install, for all users outside Program
; Files, or per user outside the profile where other users can change it: the message says why, and
; the page stays.
Function DirectoryPageLeave
    FindWindow $R0 "#32770" "" $HWNDPARENT
    GetDlgItem $R0 $R0 1019
    System::Call 'user32::GetWindowTextW(p R0, w .R1, i ${NSIS_MAX_STRLEN}) i'
    Push $R1
    Call IsTakenAsWritten
    Pop $R0
    ${If} $R0 != 1
        MessageBox MB_ICONSTOP|MB_OK "$(FolderTypedRefused)"
        Abort
    ${EndIf}
    Push $INSTDIR
    Call CanonicalPath
    Call FolderRefusal
    Pop $R0
    ${If} $R0 != 0
        Abort
    ${EndIf}
FunctionEnd

; The folder page's Next stays disabled on a folder that holds files but is not ours.
Function .onVerifyInstDir
    Push $INSTDIR
    Call IsOwnFolder
    Pop $R0
    ${If} $R0 != 1
        Abort
    ${EndIf}
FunctionEnd
