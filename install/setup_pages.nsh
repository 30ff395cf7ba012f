; The callbacks of the setup program's pages: the scope page, the already-installed page, the folder
; page and the finish page.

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
FunctionEnd

Function FinishPagePre
    Call SetScopeWords
    StrCpy $FinishText "$(FinishText)"
FunctionEnd

; A folder picked for the other scope's install, or for all users outside Program Files: the
; message says why, and the page stays.
Function DirectoryPageLeave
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
