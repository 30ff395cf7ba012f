; The scope an install is made for, its folder, and whether a folder is one it may write into.

; Sets the hive and folder for $SUFIMA_ALL_USERS and refuses a downgrade there. Pushes 0, or the
; exit code after saying why (then nothing is changed): EXIT_OTHER_SCOPE, EXIT_NEEDS_ADMIN,
; EXIT_FOLDER_NOT_OURS.
Function ChooseScope
    ${If} $SUFIMA_ALL_USERS == 1
        StrCpy $InstalledVersion $MachineVersion
        StrCpy $InstalledLocation $MachineLocation
        StrCpy $OtherVersion $UserVersion
    ${Else}
        StrCpy $InstalledVersion $UserVersion
        StrCpy $InstalledLocation $UserLocation
        StrCpy $OtherVersion $MachineVersion
    ${EndIf}
    ; Two installs would register the same class twice, and each uninstaller would leave the other.
    ${If} $OtherVersion != ""
        ${If} $SUFIMA_ALL_USERS == 1
            MessageBox MB_ICONSTOP|MB_OK "$(OtherScopeInstalledByUser)" /SD IDOK
        ${Else}
            MessageBox MB_ICONSTOP|MB_OK "$(OtherScopeInstalledByAll)" /SD IDOK
        ${EndIf}
        Push ${EXIT_OTHER_SCOPE}
        Return
    ${EndIf}
    ${If} $SUFIMA_ALL_USERS == 1
        !insertmacro SUFIMA_IS_ADMIN $R0
        ; Interactive, the page that the user leaves for all users starts an elevated copy
        ; (ElevateIfNeeded); silent, or in that copy, missing rights are an error.
        ${If} $R0 != "Admin"
            ${If} ${Silent}
            ${OrIf} $Elevated == 1
                MessageBox MB_ICONSTOP|MB_OK "$(NeedsAdmin)" /SD IDOK
                Push ${EXIT_NEEDS_ADMIN}
                Return
            ${EndIf}
        ${EndIf}
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
    ${If} $InstalledVersion != ""
        ${VersionCompare} "$InstalledVersion" "${VERSION}" $R0
        ${If} $R0 == 1
            MessageBox MB_ICONSTOP|MB_OK "$(NewerInstalled)" /SD IDOK
            SetErrorLevel ${EXIT_NEWER_INSTALLED}
            Quit
        ${EndIf}
    ${EndIf}
    ${If} $FolderFromCommandLine != ""
        StrCpy $INSTDIR $FolderFromCommandLine
    ${ElseIf} $InstalledLocation != ""
        StrCpy $INSTDIR $InstalledLocation
    ${ElseIf} $SUFIMA_ALL_USERS == 1
        ${If} ${RunningX64}
            StrCpy $INSTDIR "$PROGRAMFILES64\Sufima"
        ${Else}
            StrCpy $INSTDIR "$PROGRAMFILES\Sufima"
        ${EndIf}
    ${Else}
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Sufima"
    ${EndIf}
    Push $INSTDIR
    Call CanonicalPath
    Pop $INSTDIR
    ; A folder of the user's own (C:\Tools, a drive's root) gets a Sufima folder inside it, as the
    ; folder page's Browse does.
    Push $INSTDIR
    Call IsOwnFolder
    Pop $R0
    ${If} $R0 != 1
        StrCpy $R1 $INSTDIR 1 -1
        ${IfThen} $R1 == "\" ${|} StrCpy $INSTDIR $INSTDIR -1 ${|}
        StrCpy $INSTDIR "$INSTDIR\Sufima"
        Push $INSTDIR
        Call IsOwnFolder
        Pop $R0
        ${If} $R0 != 1
            MessageBox MB_ICONSTOP|MB_OK "$(FolderNotOurs)" /SD IDOK
            Push ${EXIT_FOLDER_NOT_OURS}
            Return
        ${EndIf}
    ${EndIf}
    Push 0
FunctionEnd

; Stack in: a folder. Pushes 1 when this install may write into it and later remove from it what it
; wrote: it is missing or empty, carries our marker, or is the folder of the install being updated.
Function IsOwnFolder
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    StrCpy $R3 0
    ${If} ${FileExists} "$R0\${SUFIMA_MARKER}"
        StrCpy $R3 1
    ${ElseIf} ${FileExists} "$R0\*"
        ; Empty when nothing but . and .. is found.
        StrCpy $R3 1
        FindFirst $R1 $R2 "$R0\*"
        ${DoWhile} $R2 != ""
            ${If} $R2 != "."
            ${AndIf} $R2 != ".."
                StrCpy $R3 0
                ${ExitDo}
            ${EndIf}
            FindNext $R1 $R2
        ${Loop}
        FindClose $R1
        ${If} $R3 == 0
            Push $R0
            Push $InstalledLocation
            Call IsSameFolder
            Pop $R3
        ${EndIf}
    ${ElseIfNot} ${FileExists} "$R0"
        StrCpy $R3 1
    ${EndIf}
    StrCpy $R0 $R3
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd
